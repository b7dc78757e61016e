#include <gtest/gtest.h>

#include <cstdint>

#include "filters/FpsSelector.h"

namespace {

int passedOver(FpsSelector& selector, std::uint32_t start, int frames, std::uint32_t interval) {
    int passed = 0;
    for (int i = 0; i < frames; ++i) {
        passed += selector.Passes(start + std::uint32_t(i) * interval) ? 1 : 0;
    }
    return passed;
}

TEST(FpsSelector, ThirtyFramesASecondBecomeFifteen) {
    FpsSelector selector(15);
    // Two seconds of a 30 fps camera, frames every 33 ms.
    EXPECT_EQ(passedOver(selector, 1000, 60, 33), 30);
}

TEST(FpsSelector, SlowerSourcesPassWhole) {
    FpsSelector selector(15);
    EXPECT_EQ(passedOver(selector, 0, 20, 100), 20);
}

TEST(FpsSelector, ScheduleSurvivesTheTickWrap) {
    FpsSelector selector(15);
    EXPECT_EQ(passedOver(selector, 0xFFFFFFFFu - 500, 60, 33), 30);
}

TEST(FpsSelector, AfterAGapFramesPassOneAtATimeUntilCaughtUp) {
    FpsSelector selector(10);
    EXPECT_TRUE(selector.Passes(0));
    // One second late: each call passes while the schedule is behind, never more than one.
    int passed = 0;
    for (int i = 0; i < 10; ++i) {
        passed += selector.Passes(1000) ? 1 : 0;
    }
    EXPECT_EQ(passed, 10);
    EXPECT_FALSE(selector.Passes(1000));
}

TEST(FpsSelector, PushHandsOnOnlyPassedFrames) {
    FpsSelector selector(1);
    unsigned char frame[4] = {};
    selector.Push(frame, 4);
    EXPECT_EQ(selector.output, frame);
    EXPECT_EQ(selector.outputLength, 4);
    selector.Push(frame, 4);  // well within the second: too early
    EXPECT_EQ(selector.output, nullptr);
    EXPECT_EQ(selector.outputLength, 0);
}

}  // namespace
