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
    // waitUntil checks the event before the deadline, so a stop that is already signalled wins
    // over a timer that has already expired.
    if (stop.waitUntil(*deadline_))
        return WaitResult::Stopped;
    deadline_.reset();
    return WaitResult::Fired;
}
