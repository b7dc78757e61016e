// FlashStream through libmediapump.so: movies written at test time, frames counted on this
// thread's main context, where the movie's timer runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ISimplyCallBack.h"
#include "TestMovies.h"
#include "mediapump/FlashStream.h"

namespace {

constexpr SwfColor Red{255, 0, 0, 255};
constexpr SwfColor Green{0, 255, 0, 255};
constexpr SwfColor Blue{0, 0, 255, 255};

class FrameRecorder : public ISimplyCallBack {
public:
    void OnSimplyCallBack(int type, unsigned char* data, long size) override {
        ++calls;
        if (type != CB_TYPE_FRAME)
            return;
        sizes.push_back(size);
        last.assign(data, data + size);
        // The colour at the middle of the picture, one letter a frame.
        const unsigned char* p = data + size / 2 + 2 * 320;
        // Pixels hold blue, green and red in bytes 0, 1 and 2. At 320 x 240, size / 2 is 153600,
        // the start of row 120 at 1280 bytes a row. Adding 640 bytes moves 160 pixels along, to
        // the picture's centre.
        kinds += p[2] > 200 && p[1] < 60   ? 'R'
                 : p[1] > 200 && p[2] < 60 ? 'G'
                 : p[0] > 200              ? 'B'
                                           : '?';
    }

    int calls = 0;
    std::vector<long> sizes;
    std::vector<unsigned char> last;
    std::string kinds;
};

// Each byte becomes one wide character, which holds for the ASCII paths these tests write.
std::wstring wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

class FlashStreamTest : public testing::Test {
protected:
    TempDir folder;
};

TEST_F(FlashStreamTest, FirstFrameArrivesAtOnceBottomUpWithBlackWhereNothingIsDrawn) {
    // The top half of the stage red; the bottom half left empty.
    SwfShapeBuilder half;
    // The rectangle is in twips, 20 to a pixel: 6400 x 2400 covers 320 x 120 pixels, the top half
    // of the 320 x 240 stage.
    half.rectangle(0, 0, 6400, 2400, half.addFill(SwfFillSpec::solid(Red)));
    SwfTagList tags;
    tags.background({255, 255, 255, 255});
    tags.shape(1, half);
    tags.place({.depth = 1, .characterId = 1, .matrix = SwfMatrix{}});
    tags.showFrame();
    const std::string path = writeInto(folder, "half.swf", swfFile(320, 240, 12, 1, tags));

    FrameRecorder recorder;
    FlashStream stream;
    ASSERT_EQ(stream.Start(wide(path).c_str(), 320, 240, &recorder), 0);
    // Start delivers the first frame itself, before any main loop turns.
    ASSERT_EQ(recorder.sizes.size(), 1u);  // before any main loop ran
    // 320 x 240 pixels at 4 bytes each gives 307200.
    EXPECT_EQ(recorder.sizes[0], 307200);
    // The first rows in memory are the bottom of the picture: black, nothing drawn there.
    const unsigned char* bottom = recorder.last.data() + 10 * 1280 + 40 * 4;
    EXPECT_EQ(bottom[0] | bottom[1] | bottom[2], 0);
    const unsigned char* top = recorder.last.data() + 230 * 1280 + 40 * 4;
    EXPECT_EQ(top[2], 255);
    EXPECT_EQ(top[1], 0);
    EXPECT_EQ(top[0], 0);
}

TEST_F(FlashStreamTest, MoviesThatCannotPlayFailToStart) {
    const std::string garbage =
        writeInto(folder, "garbage.swf", {'C', 'W', 'S', 10, 200, 0, 0, 0, 1, 2, 3});
    const std::string good = writeInto(folder, "good.swf", colourFramesMovie({Red}, 12));
    struct Case {
        std::string path;
        int width, height;
    } cases[] = {
        {folder.file("missing.swf").string(), 320, 240},
        {garbage, 320, 240},
        {good, 0, 240},
        {good, 320, -5},
        {good, 100000, 100000},
    };
    // Each case must fail at Start: a missing file, garbage bytes, zero width, negative height, or
    // an oversized picture. Running the main context afterwards must deliver nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.width));
        FrameRecorder recorder;
        FlashStream stream;
        EXPECT_EQ(stream.Start(wide(c.path).c_str(), c.width, c.height, &recorder), -1);
        runMainContextFor(150);
        EXPECT_EQ(recorder.calls, 0);
    }
}

// Frames follow the movie's own rate: counted over a second with a generous margin.
TEST_F(FlashStreamTest, FramesComeAtTheMoviesRateAndLoop) {
    for (const double rate : {10.0, 25.0}) {
        SCOPED_TRACE(rate);
        const std::string path =
            writeInto(folder, "rgb.swf", colourFramesMovie({Red, Green, Blue}, rate));
        FrameRecorder recorder;
        FlashStream stream;
        ASSERT_EQ(stream.Start(wide(path).c_str(), 320, 240, &recorder), 0);
        runMainContextFor(1000);
        // The frame delivered inside Start is left out of the count. At 10 per second, the
        // accepted range is between 5 and 16 frames.
        const double frames = double(recorder.sizes.size()) - 1;
        EXPECT_GT(frames, rate * 0.5);
        EXPECT_LT(frames, rate * 1.5 + 1);
        // In order, round and round.
        EXPECT_EQ(recorder.kinds.substr(0, 7), "RGBRGBR");
    }
}

TEST_F(FlashStreamTest, SingleFrameMovieDeliversOnEveryRepaint) {
    const std::string path = writeInto(folder, "still.swf", colourFramesMovie({Green}, 20));
    FrameRecorder recorder;
    FlashStream stream;
    ASSERT_EQ(stream.Start(wide(path).c_str(), 64, 48, &recorder), 0);
    runMainContextFor(600);
    // A still movie keeps repainting; at 20 frames a second, 600 ms should give at least 5 green
    // frames.
    EXPECT_GE(recorder.sizes.size(), 5u);
    EXPECT_EQ(recorder.kinds.find_first_not_of('G'), std::string::npos);
}

// A movie held by a stop action repaints without changing its frame: one notice only.
TEST_F(FlashStreamTest, RepaintsWithinOneMovieFrameDeliverOneNotice) {
    const std::string path =
        writeInto(folder, "stop.swf", colourFramesMovie({Blue, Red}, 25, 320, 240, true));
    FrameRecorder recorder;
    FlashStream stream;
    ASSERT_EQ(stream.Start(wide(path).c_str(), 320, 240, &recorder), 0);
    runMainContextFor(500);
    // Only the first, blue frame is ever delivered; the red second frame is never reached.
    EXPECT_EQ(recorder.kinds, "B");
}

TEST_F(FlashStreamTest, SecondStartReplacesTheMovieAndDestructionEndsIt) {
    const std::string red = writeInto(folder, "red.swf", colourFramesMovie({Red}, 25));
    const std::string green = writeInto(folder, "green.swf", colourFramesMovie({Green}, 25));
    FrameRecorder first, second;
    {
        FlashStream stream;
        ASSERT_EQ(stream.Start(wide(red).c_str(), 160, 120, &first), 0);
        runMainContextFor(200);
        // Starting again switches delivery to the second receiver; the first one's count must not
        // move afterwards.
        ASSERT_EQ(stream.Start(wide(green).c_str(), 160, 120, &second), 0);
        const int firstCalls = first.calls;
        runMainContextFor(300);
        EXPECT_EQ(first.calls, firstCalls);
        EXPECT_GE(second.sizes.size(), 3u);
        EXPECT_EQ(second.kinds.find_first_not_of('G'), std::string::npos);
    }
    // Once the stream is destroyed, no further callbacks reach the second receiver.
    const int secondCalls = second.calls;
    runMainContextFor(300);
    EXPECT_EQ(second.calls, secondCalls);
}

}  // namespace
