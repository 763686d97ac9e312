// How long-running engine work talks to whoever shows it: a desktop page, the
// command line or a test. The engine never touches a widget.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

class Reporter {
  public:
    virtual ~Reporter() = default;

    // Progress range (the page's 1026 message) and position (1025).
    virtual void SetProgressRange(std::int64_t lower, std::int64_t upper) {
        (void)lower;
        (void)upper;
    }
    virtual void SetProgressPos(std::int64_t pos) { (void)pos; }
    // The page's status line.
    virtual void SetStatus(const std::string& text) { (void)text; }
    // An information box with OK; the worker waits until it is answered.
    virtual void MessageBox(const std::string& text) { (void)text; }
    // A Yes/No question; true for Yes.
    virtual bool AskYesNo(const std::string& text) {
        (void)text;
        return true;
    }
};

// A reporter that shows nothing; for callers that only want results.
Reporter& NullReporter();

}  // namespace tarnwick
