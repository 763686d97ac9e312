#include "app/UiInbox.h"

#include <QMetaObject>

namespace tarnwick {

UiInbox::UiInbox(QObject* owner) {
    moveToThread(owner->thread());
}

void UiInbox::Push(std::function<void()> work) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wake = queue_.empty();
        queue_.push_back(std::move(work));
    }
    // One wake-up for a run of pushes; Drain empties the queue.
    if (wake) QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
}

void UiInbox::Drain() {
    // One item at a time: work may open a message box whose event loop
    // drains the rest, in order.
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty()) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}

}  // namespace tarnwick
