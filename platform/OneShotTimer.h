#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

class AutoResetEvent;

// A one-shot timer armed with a relative due time in units of 100 ns (negative, as the pump
// computes it: -10000000 / fps). It is waited on together with a stop event; when both are
// signalled the stop event wins. The thread that waits is the one that arms it again.
class OneShotTimer {
public:
    using Clock = std::chrono::steady_clock;

    enum class WaitResult { Stopped, Fired };

    // Arms the timer |dueTime100ns| from now. Negative values are relative (the only form the
    // pump uses); positive values are taken as relative too. Returns false for a due time of 0.
    bool arm(std::int64_t dueTime100ns);
    void cancel() { deadline_.reset(); }
    bool isArmed() const { return deadline_.has_value(); }

    // Waits for |stop| or the timer, whichever comes first, without a time-out. A timer that is
    // not armed never fires. Firing disarms the timer; a stop consumes the stop event's signal.
    WaitResult wait(AutoResetEvent& stop);

private:
    std::optional<Clock::time_point> deadline_;
};
