#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "LiveTagQueue.h"
#include "flvrecord/FlvTagSink.h"

using namespace std::chrono_literals;

namespace {

// One step a case takes: a tag pushed (V video, K key frame, A audio), tags popped, or the
// connection restarted or closed.
struct Step {
    char what;               // 'V', 'K', 'A', 'p' (pop count), 'r' (restart), 'c' (close)
    std::int64_t value = 0;  // the tag's time, or how many to pop
    int size = 100;
};

struct QueueCase {
    std::string name;
    std::int64_t spanMs;
    std::size_t maxBytes;
    std::vector<Step> steps;
    // What the consumer received, as "K0" / "V40" / "A25", and then what was left.
    std::vector<std::string> received;
    std::int64_t droppedVideo;
    std::int64_t droppedAudio;
};

// Names the case in test listings.
void PrintTo(const QueueCase& c, std::ostream* out) {
    *out << c.name;
}

void push(LiveTagQueue& queue, const Step& step) {
    std::vector<std::uint8_t> data(size_t(step.size), std::uint8_t(step.value));
    FlvTag tag;
    tag.type = step.what == 'A' ? FlvTag::Audio : FlvTag::Video;
    tag.timeMs = step.value;
    tag.keyframe = step.what == 'K';
    tag.data = data.data();
    tag.size = step.size;
    queue.push(tag);
}

std::string name(const LiveTagQueue::Tag& tag) {
    const char kind = tag.type == FlvTag::Audio ? 'A' : tag.keyframe ? 'K' : 'V';
    return kind + std::to_string(tag.timeMs);
}

class LiveTagQueueCases : public ::testing::TestWithParam<QueueCase> {};

TEST_P(LiveTagQueueCases, KeepsWhatALiveStreamNeeds) {
    const QueueCase& c = GetParam();
    LiveTagQueue queue(c.spanMs, c.maxBytes);
    std::vector<std::string> received;
    LiveTagQueue::Tag tag;
    auto popOne = [&] {
        if (!queue.pop(tag, 0ms))
            return false;
        EXPECT_EQ(tag.data.size(), 100u);
        received.push_back(name(tag));
        return true;
    };
    for (const Step& step : c.steps) {
        if (step.what == 'p') {
            for (int i = 0; i < step.value; ++i)
                ASSERT_TRUE(popOne()) << "pop " << i;
        } else if (step.what == 'r') {
            queue.restart();
        } else if (step.what == 'c') {
            queue.close();
        } else {
            push(queue, step);
        }
    }
    while (popOne()) {
    }
    EXPECT_EQ(received, c.received);
    EXPECT_EQ(queue.droppedVideoFrames(), c.droppedVideo);
    EXPECT_EQ(queue.droppedAudioFrames(), c.droppedAudio);
    EXPECT_EQ(queue.bytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveTagQueueCases,
    ::testing::Values(
        QueueCase{"NothingIsQueuedWithoutAConnection",
                  100,
                  1 << 20,
                  {{'K', 0}, {'A', 5}, {'V', 40}},
                  {},
                  0,
                  0},
        QueueCase{"AConnectionStartsAtAKeyFrame",
                  100,
                  1 << 20,
                  {{'r'}, {'A', 0}, {'V', 10}, {'K', 20}, {'A', 25}, {'V', 30}},
                  {"K20", "A25", "V30"},
                  0,
                  0},
        QueueCase{"AFullQueueDropsVideoUpToTheNextKeyFrameAndKeepsSound",
                  100,
                  1 << 20,
                  {{'r'},
                   {'K', 0},
                   {'V', 40},
                   {'V', 80},
                   {'V', 120},
                   // Full: 120 ms queued. These two go, and so would a key frame.
                   {'V', 160},
                   {'A', 170},
                   {'V', 200},
                   {'p', 3},
                   // Room again, yet only a key frame ends the dropping.
                   {'V', 210},
                   {'p', 1},
                   {'K', 240},
                   {'V', 280}},
                  {"K0", "V40", "V80", "V120", "A170", "K240", "V280"},
                  3,
                  0},
        QueueCase{
            "AKeyFrameThatFindsNoRoomIsDroppedToo",
            100,
            1 << 20,
            {{'r'}, {'K', 0}, {'V', 60}, {'V', 120}, {'K', 180}, {'V', 200}, {'p', 1}, {'K', 240}},
            {"K0", "V60", "V120", "K240"},
            2,
            0},
        QueueCase{"SoundIsDroppedOnlyPastTwiceTheSpan",
                  100,
                  1 << 20,
                  {{'r'}, {'K', 0}, {'A', 50}, {'A', 150}, {'A', 199}, {'A', 200}, {'A', 260}},
                  {"K0", "A50", "A150", "A199"},
                  0,
                  2},
        QueueCase{"TheByteBoundHoldsForSoundAndVideo",
                  10000,
                  450,
                  {{'r'}, {'K', 0}, {'A', 1}, {'V', 2}, {'A', 3}},
                  {"K0", "A1"},
                  1,
                  1},
        QueueCase{"ARestartDropsWhatWasQueued",
                  100,
                  1 << 20,
                  {{'r'}, {'K', 0}, {'V', 40}, {'r'}, {'V', 50}, {'K', 60}},
                  {"K60"},
                  0,
                  0},
        QueueCase{
            "ACloseEndsQueueing", 100, 1 << 20, {{'r'}, {'K', 0}, {'c'}, {'K', 40}}, {}, 0, 0}),
    [](const ::testing::TestParamInfo<QueueCase>& info) { return info.param.name; });

// A consumer that stalls for a minute of media: the queue never holds more than its span of
// video and twice that of sound, and drops the rest.
TEST(LiveTagQueue, AStalledConsumerCostsOnlyTheBound) {
    LiveTagQueue queue;
    queue.restart();
    constexpr int VideoBytes = 6000;
    constexpr int KeyBytes = 30000;
    constexpr int AudioBytes = 370;
    std::size_t mostBytes = 0;
    for (std::int64_t ms = 0; ms < 60000; ++ms) {
        if (ms % 66 == 0) {
            const bool key = ms % 1000 < 66;
            push(queue, {key ? 'K' : 'V', ms, key ? KeyBytes : VideoBytes});
        }
        if (ms % 23 == 0)
            push(queue, {'A', ms, AudioBytes});
        mostBytes = std::max(mostBytes, queue.bytes());
    }
    // About 2 s of video (15 frames a second, one key frame) and 4 s of sound, with overhead.
    const std::size_t bound = KeyBytes + 30 * VideoBytes + 4 * 44 * AudioBytes + 300 * 200;
    EXPECT_LE(mostBytes, bound);
    EXPECT_EQ(queue.peakBytes(), mostBytes);
    EXPECT_LE(queue.spanMs(), 2 * LiveTagQueue::DefaultSpanMs);
    EXPECT_GT(queue.droppedVideoFrames(), 800);
    EXPECT_GT(queue.droppedAudioFrames(), 2000);
}

}  // namespace
