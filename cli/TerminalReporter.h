// The command line's reporter: a progress bar with the status text on stderr
// when stderr is a terminal; messages always go to stderr.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/Reporter.h"

namespace tarnwick::cli {

class TerminalReporter : public Reporter {
  public:
    explicit TerminalReporter(bool quiet = false);
    ~TerminalReporter() override;

    void SetProgressRange(std::int64_t lower, std::int64_t upper) override;
    void SetProgressPos(std::int64_t pos) override;
    void SetStatus(const std::string& text) override;
    void MessageBox(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;

    // Clears the bar line, e.g. before printing results.
    void ClearLine();

  private:
    void Draw(bool force);

    bool terminal_;
    bool quiet_;
    std::mutex mutex_;
    std::int64_t lower_ = 0, upper_ = 0, pos_ = 0;
    std::string status_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace tarnwick::cli
