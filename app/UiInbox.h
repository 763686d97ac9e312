// Work handed from worker threads to the user-interface thread, in order.
// The work itself travels through our own queue under our own lock; Qt only
// carries a wake-up with no data. Qt is not built for ThreadSanitizer and its
// locks are futexes it cannot see, so work carried inside Qt's queued events
// reads as a race on every hand-over; this way the hand-over is checked.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace tarnwick {

class UiInbox : public QObject {
    Q_OBJECT
  public:
    // Lives on `owner`'s thread.
    explicit UiInbox(QObject* owner);

    // From any thread: `work` runs on this object's thread, after the work
    // pushed before it. Work still queued when the inbox is destroyed is dropped.
    void Push(std::function<void()> work);

  public slots:
    void Drain();

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace tarnwick
