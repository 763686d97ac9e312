/*
 * Forwards a worker's progress, status texts and questions to the page's thread. Post runs work at
 * once on that thread; from any other thread it pushes a wrapper into the inbox under the mutex,
 * and the wrapper checks closed_ again before running, so Close stops both new and already queued
 * work. Ask is built on Post: the worker blocks on the condition variable until the posted
 * question stores its answer or Close wakes it.
 */
#include "app/QtReporter.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <memory>

#include "app/UiHooks.h"

namespace tarnwick {

QtReporter::QtReporter(QObject* context)
    : page_(context), inbox_(std::make_unique<UiInbox>(context)) {}

QtReporter::~QtReporter() = default;

QWidget* QtReporter::BoxParent() const {
    if (page_->isWidgetType()) return static_cast<QWidget*>(page_);
    return QApplication::activeWindow();
}

bool QtReporter::OnUiThread() const {
    return QThread::currentThread() == page_->thread();
}

void QtReporter::Post(std::function<void()> work) {
    if (OnUiThread()) {
        work();
        return;
    }
    // The lock makes the closed_ check and the push one step against Close; a push that got in
    // just before Close is why the wrapper checks again.
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    // Work that reaches the page after Close does nothing.
    inbox_->Push([this, work = std::move(work)] {
        {
            std::lock_guard<std::mutex> check(mutex_);
            if (closed_) return;
        }
        work();
    });
}

void QtReporter::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    answered_.notify_all();
}

void QtReporter::SetProgressRange(std::int64_t lower, std::int64_t upper) {
    Post([this, lower, upper] {
        if (onRange) onRange(lower, upper);
    });
}

void QtReporter::SetProgressPos(std::int64_t pos) {
    Post([this, pos] {
        if (onPosition) onPosition(pos);
    });
}

void QtReporter::SetStatus(const std::string& text) {
    QString shown = QString::fromStdString(text);
    Post([this, shown] {
        if (onStatus) onStatus(shown);
    });
}

bool QtReporter::Ask(std::function<bool()> ask) {
    if (OnUiThread()) return ask();
    struct Pending {
        bool done = false;
        bool answer = false;
    };
    // Shared ownership keeps the answer slot alive if Close releases the waiter before the queued
    // question runs; the question then writes into a slot nobody reads.
    auto pending = std::make_shared<Pending>();
    Post([this, pending, ask] {
        bool answer = ask();
        std::lock_guard<std::mutex> lock(mutex_);
        pending->answer = answer;
        pending->done = true;
        answered_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex_);
    // Wakes on either the answer or Close; after Close an unanswered question counts as false, so
    // AskYesNo returns no.
    answered_.wait(lock, [&] { return pending->done || closed_; });
    return pending->done && pending->answer;
}

void QtReporter::MessageBox(const std::string& text) {
    QString shown = QString::fromStdString(text);
    Ask([this, shown] {
        ShowMessage(BoxParent(), shown);
        return true;
    });
}

bool QtReporter::AskYesNo(const std::string& text) {
    QString shown = QString::fromStdString(text);
    return Ask([this, shown] { return AskQuestion(BoxParent(), shown); });
}

}  // namespace tarnwick
