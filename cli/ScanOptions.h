// What ls, recover and search share: choosing the volume of an image, running
// the scan, a terminal reporter, and finding an entry by its path.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Reporter.h"
#include "core/WorkerControl.h"
#include "disk/FileReadSeek.h"
#include "scan/ScanSession.h"

namespace tarnwick::cli {

struct ScanOptions {
    std::string image;
    int volume = -1;
    bool signatureScan = false;
    std::int64_t startSector = -1;
    std::int64_t sizeMib = -1;
    std::string label;  // --as
    bool formatted = false;
};

void AddScanOptions(CLI::App& command, ScanOptions& options);

// Prints messages to stderr and draws progress and status on a terminal.
class TerminalReporter : public Reporter {
  public:
    explicit TerminalReporter(bool quiet);
    ~TerminalReporter() override;
    void SetProgressRange(std::int64_t lower, std::int64_t upper) override;
    void SetProgressPos(std::int64_t pos) override;
    void SetStatus(const std::string& text) override;
    void MessageBox(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    void ClearLine();
    const std::vector<std::string>& Messages() const { return messages_; }

  private:
    void Draw();
    bool terminal_;
    bool quiet_;
    std::int64_t lower_ = 0, upper_ = 0, pos_ = 0;
    std::string status_;
    long long lastDraw_ = 0;
    bool drawn_ = false;
    std::vector<std::string> messages_;
};

// A scanned volume, ready for listing, saving and searching.
class OpenedScan {
  public:
    // Opens the image, picks the volume and scans it; on failure prints why
    // and returns null with `exitCode` set.
    static std::unique_ptr<OpenedScan> Open(const ScanOptions& options, bool quiet, int& exitCode);

    FileSystemScanner& Scanner() { return *session_->Scanner(); }
    TerminalReporter& Reporter() { return reporter_; }
    const ScanContext& Context() const { return session_->Context(); }

  private:
    explicit OpenedScan(bool quiet) : reporter_(quiet) {}
    FileReadSeek reader_;
    TerminalReporter reporter_;
    WorkerControl control_;
    std::unique_ptr<ScanSession> session_;
};

// The entry at a '/'-separated path below the root ("" or "/" is the root).
// Names match exactly, else ignoring case and trailing blanks.
std::optional<EntryKey> FindByPath(const FileSystemScanner& scanner, const std::string& path);

// A name for paths: trailing blanks of raw short folder names dropped.
std::string PathName(const FileSystemScanner& scanner, EntryKey entry);

}  // namespace tarnwick::cli
