// Stop flag and counted cooperative pause for a worker. Linux has no safe way
// to suspend another thread, so the worker checks the gate where it checks the
// stop flag; two Pauses need two Resumes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tarnwick {

class WorkerControl {
  public:
    void RequestStop() {
        stop_.store(true);
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
    }
    bool StopRequested() const { return stop_.load(); }
    void Reset() {
        stop_.store(false);
        std::lock_guard<std::mutex> lock(mutex_);
        pauses_ = 0;
    }

    void Pause() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++pauses_;
    }
    void Resume() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pauses_ > 0) --pauses_;
        if (pauses_ == 0) wake_.notify_all();
    }
    int PauseCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return pauses_;
    }
    // Whether a worker is held at the gate right now.
    bool WorkerWaiting() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_ > 0;
    }

    // Called by the worker: blocks while paused; returns true when it should stop.
    bool CheckPoint() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        wake_.wait(lock, [this] { return pauses_ == 0 || stop_.load(); });
        --waiting_;
        return stop_.load();
    }

  private:
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    int pauses_ = 0;
    int waiting_ = 0;
};

}  // namespace tarnwick
