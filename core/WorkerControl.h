// The one stop/pause gate of every worker: a stop flag and a counted
// cooperative pause. Linux has no safe way to suspend another thread, so the
// worker checks the gate where it checks for a stop; two Pauses need two
// Resumes. A worker reads the gate through a StopCheck, which names how a stop
// ends its work.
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

// How a worker takes a stop.
enum class StopPolicy {
    // The stop ends the whole work: every later check says stop.
    Latched,
    // The stop ends the step that sees it, once; the following steps run to
    // their end on what was gathered (the ext2 and HFS+ workers).
    OneStep,
};

// A worker's view of the gate. Without a gate it never stops and never waits.
class StopCheck {
  public:
    explicit StopCheck(WorkerControl* control = nullptr, StopPolicy policy = StopPolicy::Latched)
        : control_(control), policy_(policy) {}

    // Waits while paused; true when the running work (or step) should end.
    bool operator()() {
        if (!control_) return false;
        const bool stop = control_->CheckPoint();
        if (policy_ == StopPolicy::Latched) return stop;
        if (stop && !taken_) {
            taken_ = true;
            stepStopped_ = true;
        }
        return stepStopped_;
    }
    // Whether the running step was stopped, without waiting at the gate.
    bool StepStopped() const {
        if (policy_ == StopPolicy::Latched) return control_ && control_->StopRequested();
        return stepStopped_;
    }
    // OneStep: a new step begins; a stop already taken does not end it.
    void NextStep() { stepStopped_ = false; }
    WorkerControl* Control() const { return control_; }

  private:
    WorkerControl* control_;
    StopPolicy policy_;
    bool taken_ = false;
    bool stepStopped_ = false;
};

}  // namespace tarnwick
