// The reporting interface for a desktop page: progress, status texts and
// message boxes from a worker thread reach the page on the user-interface
// thread. A message box blocks the worker until it is answered; once the page
// closes the reporter, nothing more is forwarded and no worker waits.
#pragma once

#include <QPointer>
#include <QWidget>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "app/UiInbox.h"
#include "core/Reporter.h"

namespace tarnwick {

class QtReporter : public Reporter {
  public:
    // `context` lives on the user-interface thread and outlives every call
    // (a page's destructor calls Close() before it stops its worker). Boxes
    // open over `context` when it is a widget, else over the active window.
    explicit QtReporter(QObject* context);
    ~QtReporter() override;

    // Called on the user-interface thread.
    std::function<void(std::int64_t lower, std::int64_t upper)> onRange;
    std::function<void(std::int64_t pos)> onPosition;
    std::function<void(const QString& text)> onStatus;

    void SetProgressRange(std::int64_t lower, std::int64_t upper) override;
    void SetProgressPos(std::int64_t pos) override;
    void SetStatus(const std::string& text) override;
    void MessageBox(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;

    // Runs `work` on the user-interface thread: at once when called there,
    // else queued (dropped after Close, and when the reporter goes).
    void Post(std::function<void()> work);
    // Stops forwarding and releases any worker waiting on an answer.
    void Close();

  private:
    bool OnUiThread() const;
    // Runs `ask` on the user-interface thread and waits for its answer.
    bool Ask(std::function<bool()> ask);

    QWidget* BoxParent() const;

    QObject* page_;
    // Worker-to-page queue; never touched after Close.
    std::unique_ptr<UiInbox> inbox_;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool closed_ = false;
};

}  // namespace tarnwick
