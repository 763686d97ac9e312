// What ls, recover and search share: the volume options, running the scan of
// the chosen volume, and finding an entry by its path.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/TerminalReporter.h"
#include "cli/VolumeSelection.h"
#include "core/WorkerControl.h"
#include "disk/sources/ImageSource.h"
#include "scan/ScanSession.h"

namespace tarnwick::cli {

struct ScanOptions {
    VolumeOptions volume;
    bool formatted = false;
    std::string mode = "standard";  // "standard", "advanced" (damaged FAT/exFAT) or "deep" (HFS+)
    // Advanced mode: the picks the advanced options page offers.
    std::size_t candidate = 0;   // position in the FAT candidate list
    std::size_t heap = 0;        // position in the heap candidate list (exFAT)
    std::optional<int> cluster;  // sectors per cluster, or their shift for exFAT
    std::string maximum = "3";   // candidates searched for
};

void AddScanOptions(CLI::App& command, ScanOptions& options, bool retry = false);

// The terminal reporter, keeping the messages so that a quiet command can
// still tell why a scan failed.
class ScanReporter : public TerminalReporter {
  public:
    explicit ScanReporter(bool quiet) : TerminalReporter(quiet) {}
    void MessageBox(const std::string& text) override {
        messages.push_back(text);
        TerminalReporter::MessageBox(text);
    }
    std::vector<std::string> messages;
};

// A scanned volume, ready for listing, saving and searching.
class OpenedScan {
  public:
    // Opens the image, picks the volume and scans it; on failure prints why
    // and returns null with `exitCode` set.
    static std::unique_ptr<OpenedScan> Open(const ScanOptions& options, bool quiet, int& exitCode);

    FileSystemScanner& Scanner() { return *session_->Scanner(); }
    ImageSource& Reader() { return reader_; }
    ScanReporter& Reporter() { return reporter_; }
    const ScanContext& Context() const { return session_->Context(); }
    const ImageSource& Source() const { return reader_; }
    const VolumeRecord& Volume() const { return volume_; }

  private:
    explicit OpenedScan(bool quiet) : reporter_(quiet) {}
    ImageSource reader_;
    ScanReporter reporter_;
    WorkerControl control_;
    std::unique_ptr<ScanSession> session_;
    VolumeRecord volume_;
};

// The entry at a '/'-separated path below the root ("" or "/" is the root).
// Names match exactly, else ignoring case and trailing blanks.
std::optional<EntryKey> FindByPath(const FileSystemScanner& scanner, const std::string& path);

// A name for paths: trailing blanks of raw short folder names dropped.
std::string PathName(const FileSystemScanner& scanner, EntryKey entry);

}  // namespace tarnwick::cli
