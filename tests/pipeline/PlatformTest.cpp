#include <gtest/gtest.h>

#include <thread>

#include "AutoResetEvent.h"
#include "OneShotTimer.h"
#include "TickCount.h"

namespace {

using namespace std::chrono_literals;

TEST(AutoResetEvent, WakesOneWaitThenResets) {
    AutoResetEvent event;
    EXPECT_FALSE(event.waitFor(0ms));
    event.set();
    event.set();  // still one signal
    EXPECT_TRUE(event.waitFor(0ms));
    EXPECT_FALSE(event.waitFor(0ms));

    std::thread setter([&] { event.set(); });
    EXPECT_TRUE(event.waitFor(10s));
    setter.join();
}

TEST(OneShotTimer, StopWinsWhenBothAreSignalled) {
    AutoResetEvent stop;
    OneShotTimer timer;
    timer.arm(-1);
    std::this_thread::sleep_for(2ms);  // the timer has expired
    stop.set();
    EXPECT_EQ(timer.wait(stop), OneShotTimer::WaitResult::Stopped);
    EXPECT_EQ(timer.wait(stop), OneShotTimer::WaitResult::Fired) << "the timer stays armed";
    EXPECT_FALSE(timer.isArmed()) << "one shot";
}

TEST(OneShotTimer, FiresNoEarlierThanItsDueTime) {
    AutoResetEvent stop;
    OneShotTimer timer;
    EXPECT_FALSE(timer.arm(0));
    ASSERT_TRUE(timer.arm(-200000));  // 20 ms in units of 100 ns
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(timer.wait(stop), OneShotTimer::WaitResult::Fired);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 20ms);
}

TEST(OneShotTimer, UnarmedTimerWaitsForTheStopEvent) {
    AutoResetEvent stop;
    OneShotTimer timer;
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.set();
    });
    EXPECT_EQ(timer.wait(stop), OneShotTimer::WaitResult::Stopped);
    stopper.join();
}

TEST(TickCount, CountsMilliseconds) {
    const std::uint32_t before = tickCount();
    std::this_thread::sleep_for(30ms);
    const std::uint32_t elapsed = tickCount() - before;  // unsigned arithmetic survives the wrap
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 60000u);
}

}  // namespace
