#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// An event that wakes one waiter and then resets itself, like the kernel event the pump's
// worker thread waits on. Signalling an already signalled event changes nothing.
class AutoResetEvent {
public:
    using Clock = std::chrono::steady_clock;

    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void set();
    void reset();

    // Blocks until signalled; consumes the signal.
    void wait();
    // Consumes the signal if there is one, without waiting.
    bool tryWait();
    // Returns true (and consumes the signal) when signalled before the deadline.
    bool waitUntil(Clock::time_point deadline);
    bool waitFor(std::chrono::milliseconds timeout) { return waitUntil(Clock::now() + timeout); }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    bool signalled_ = false;
};
