/*
 * Checks the platform helpers that the rest of the tests lean on: an auto-reset event, a one-shot
 * timer that is waited on together with a stop event, a millisecond tick counter, and conversions
 * between wide strings and UTF-8. Each test builds its own objects. The tests that start a helper
 * thread join it before they end, so no thread outlives the objects it captured by reference.
 */
#include <gtest/gtest.h>

#include <thread>

#include "AutoResetEvent.h"
#include "OneShotTimer.h"
#include "TickCount.h"
#include "WideString.h"

namespace {

using namespace std::chrono_literals;

TEST(AutoResetEvent, WakesOneWaitThenResets) {
    AutoResetEvent event;
    // With no signal pending, a zero timeout returns false at once instead of blocking.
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
    // Both the stop event and the expired timer are pending at the first wait, and Stopped wins.
    // That wait consumes the stop signal, so the second wait reaches the timer, which fires once
    // and then disarms.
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
    // A due time of zero is refused. The check below bounds the wake-up only from below, so a late
    // wake-up passes and an early one fails.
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
    // The upper bound of a minute catches a counter that jumps or does not count in milliseconds.
    EXPECT_LT(elapsed, 60000u);
}

TEST(WideString, RoundTripsEveryPlaneAndFlagsInvalidValues) {
    // The four characters need one, two, three and four UTF-8 bytes, so every length of encoding
    // is covered.
    const wchar_t text[] = {L'a', 0xE9, 0x4E2D, 0x1F600, 0};
    std::string utf8;
    EXPECT_TRUE(utf8FromWide(text, &utf8));
    EXPECT_EQ(utf8, "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(wideFromUtf8(utf8), std::wstring(text));

    // The lone surrogate and the value above 0x10FFFF are dropped and the valid characters are
    // kept. The call still reports false, and it also reports false for a null input, for which
    // toUtf8 gives an empty string.
    const wchar_t invalid[] = {L'x', 0xD800, 0x110000, L'y', 0};
    EXPECT_FALSE(utf8FromWide(invalid, &utf8));
    EXPECT_EQ(utf8, "xy");
    EXPECT_EQ(toUtf8(invalid), "xy");
    EXPECT_FALSE(utf8FromWide(nullptr, &utf8));
    EXPECT_EQ(toUtf8(nullptr), "");
}

TEST(WideString, MalformedUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    // Each byte of the overlong and surrogate sequences becomes its own replacement character. A
    // stray byte in the middle costs only itself, so the characters on either side survive.
    const Case cases[] = {
        {"\xC3", L"\xFFFD"},                      // cut short
        {"\xC0\xAF", L"\xFFFD\xFFFD"},            // overlong
        {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},  // a surrogate
        {"a\x80"
         "b",
         L"a\xFFFD"
         L"b"},  // a stray continuation byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(wideFromUtf8(c.utf8), c.wide);
}

}  // namespace
