#include "OneShotTimer.h"

#include "AutoResetEvent.h"

bool OneShotTimer::arm(std::int64_t dueTime100ns) {
    if (dueTime100ns == 0)
        return false;
    const std::int64_t ticks = dueTime100ns < 0 ? -dueTime100ns : dueTime100ns;
    deadline_ = Clock::now() + std::chrono::nanoseconds(ticks * 100);
    return true;
}

OneShotTimer::WaitResult OneShotTimer::wait(AutoResetEvent& stop) {
    if (!deadline_) {
        stop.wait();
        return WaitResult::Stopped;
    }
    // A timer that has already expired (a late tick) needs no sleep, only a look at the stop
    // event, which wins when both are signalled.
    if (Clock::now() >= *deadline_) {
        if (stop.tryWait())
            return WaitResult::Stopped;
    } else if (stop.waitUntil(*deadline_)) {
        return WaitResult::Stopped;
    }
    deadline_.reset();
    return WaitResult::Fired;
}
