/*
 * A flag under a mutex with a condition variable: set raises it and wakes one waiter, and every
 * wait form lowers it under the lock when it has seen it, so one set releases at most one wait.
 */
#include "AutoResetEvent.h"

void AutoResetEvent::set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cond_.notify_one();
}

void AutoResetEvent::reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

void AutoResetEvent::wait() {
    std::unique_lock lock(mutex_);
    cond_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
}

bool AutoResetEvent::tryWait() {
    std::lock_guard lock(mutex_);
    const bool was = signalled_;
    signalled_ = false;
    return was;
}

bool AutoResetEvent::waitUntil(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!cond_.wait_until(lock, deadline, [this] { return signalled_; }))
        return false;
    signalled_ = false;
    return true;
}
