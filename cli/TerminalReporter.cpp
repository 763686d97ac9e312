/*
 * Draws a progress bar with the status text on stderr and prints messages there. Every public
 * method takes mutex_, so worker threads can report concurrently. Range, position and status
 * updates all go through Draw, which draws only on a terminal and only when not quiet, at most
 * once per 100 ms unless forced. drawn_ records that a bar is on the line, so MessageBox and
 * ClearLine erase it before writing.
 */
#include "cli/TerminalReporter.h"

#include <unistd.h>

#include <cstdio>

namespace tarnwick::cli {

// File descriptor 2 is stderr; whether it is a terminal is checked once, here.
TerminalReporter::TerminalReporter(bool quiet) : terminal_(::isatty(2) != 0), quiet_(quiet) {}

// Leaves no bar behind on the line when the reporter goes away.
TerminalReporter::~TerminalReporter() {
    ClearLine();
}

void TerminalReporter::SetProgressRange(std::int64_t lower, std::int64_t upper) {
    std::lock_guard<std::mutex> lock(mutex_);
    lower_ = lower;
    upper_ = upper;
    pos_ = lower;
    // Forced so that a new range shows at once, even within 100 ms of the last draw.
    Draw(true);
}

void TerminalReporter::SetProgressPos(std::int64_t pos) {
    std::lock_guard<std::mutex> lock(mutex_);
    pos_ = pos;
    Draw(false);
}

void TerminalReporter::SetStatus(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = text;
    Draw(false);
}

void TerminalReporter::MessageBox(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (quiet_) return;
    // "\r\033[K" returns to column 0 and erases the line, so the message replaces the bar instead
    // of trailing it.
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
    std::fprintf(stderr, "%s\n", text.c_str());
}

bool TerminalReporter::AskYesNo(const std::string& text) {
    // The command line asks nothing: its options already said what to do.
    (void)text;
    return true;
}

void TerminalReporter::ClearLine() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
    std::fflush(stderr);
}

void TerminalReporter::Draw(bool force) {
    if (!terminal_ || quiet_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    constexpr int kWidth = 30;
    // For example, with lower 0, upper 200 and pos 50, fraction is 0.25: 7 '#' (7.5 truncated), 23
    // '.', and 25%. An empty or reversed range shows 0%, and out-of-range positions are clamped.
    double fraction =
        upper_ > lower_ ? static_cast<double>(pos_ - lower_) / static_cast<double>(upper_ - lower_)
                        : 0.0;
    if (fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    // Cut to 40 characters, bar plus status stays short enough to redraw in place on one line.
    std::string status = status_.size() > 40 ? status_.substr(0, 40) : status_;
    std::fprintf(stderr, "\r\033[K[%s] %3d%% %s", bar.c_str(), static_cast<int>(fraction * 100),
                 status.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace tarnwick::cli
