// FlashEffect32 through liboverlayengine.so: a movie written at test time laid over a video frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestMovies.h"
#include "overlayengine/FlashEffect32.h"

namespace {

// The frame size used for both the movie and every buffer: 320 by 240 pixels of 4 bytes, so a row
// is 1280 bytes.
constexpr int W = 320;
constexpr int H = 240;

// Turns each byte of s into one wide character, which is how the test passes its paths to
// FlashEffect32.
std::wstring wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// A video frame with every byte different from its neighbours.
std::vector<char> videoFrame() {
    // Each byte is i * 7 plus 3 for every 1280-byte row before it, kept to its low 8 bits; at i =
    // 1280 that is (8960 + 3) & 0xFF = 3.
    std::vector<char> v(std::size_t(W) * H * 4);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = char((i * 7 + i / 1280 * 3) & 0xFF);
    return v;
}

// Rounds v / 255 to the nearest whole number without dividing: 255 * 128 = 32640 gives (32640 +
// 127 + 128) >> 8 = 128.
unsigned div255(unsigned v) {
    return (v + (v >> 8) + 128) >> 8;
}

// Returns the 4 bytes of picture pixel (x, yUp); the tests read byte 2 as red and byte 0 as blue.
const std::uint8_t* pixel(const std::vector<char>& frame, int x, int yUp) {
    // Rows are bottom-up: the picture's row yUp is memory row H - 1 - yUp.
    return reinterpret_cast<const std::uint8_t*>(frame.data()) +
           (std::size_t(H - 1 - yUp) * W + std::size_t(x)) * 4;
}

// Left third: opaque red. Middle third: half-clear blue. Right third: nothing.
std::vector<std::uint8_t> thirdsMovie(SwfColor secondFrame) {
    // Coordinates are in twentieths of a pixel, the SWF unit: 2120 is 106 pixels, 4800 is all 240
    // rows, and the blue rectangle runs from pixel 107 to 212.
    SwfShapeBuilder shape;
    shape.rectangle(0, 0, 2120, 4800, shape.addFill(SwfFillSpec::solid({255, 0, 0, 255})));
    shape.rectangle(2140, 0, 2100, 4800, shape.addFill(SwfFillSpec::solid({0, 0, 255, 128})));
    SwfShapeBuilder other;
    // The movie's second frame colours only the left third.
    other.rectangle(0, 0, 2120, 4800, other.addFill(SwfFillSpec::solid(secondFrame)));
    SwfTagList tags;
    // The right third still shows the video after process, as the first test checks, so this
    // background is not painted over the frame.
    tags.background({255, 255, 255, 255});
    tags.shape(1, shape);
    tags.shape(2, other);
    tags.place({.depth = 1, .characterId = 1, .matrix = SwfMatrix{}});
    tags.showFrame();
    // Replaces the shape at depth 1 with the second one for the next frame.
    tags.place({.depth = 1, .characterId = 2, .matrix = SwfMatrix{}});
    tags.showFrame();
    return swfFile(W, H, 20, 2, tags);
}

TEST(FlashEffectTest, VideoShowsThroughWhereTheMovieIsClearAndBlendsWhereItIsHalfClear) {
    TempDir folder;
    const std::string movie = writeInto(folder, "thirds.swf", thirdsMovie({0, 255, 0, 255}));
    FlashEffect32 effect(wide(movie).c_str(), W, H);
    const std::vector<char> video = videoFrame();
    std::vector<char> frame = video;
    effect.process(frame.data(), int(frame.size()));

    int opaque = 0, blended = 0, untouched = 0;
    // Samples every seventh row and third column, 5 pixels in from each edge.
    for (int y = 5; y < H - 5; y += 7) {
        for (int x = 5; x < W - 5; x += 3) {
            if (x > 100 && x < 110)
                continue;  // the edge between the thirds is anti-aliased
            const std::uint8_t* seen = pixel(frame, x, y);
            const std::uint8_t* under = pixel(video, x, y);
            if (x < 100) {
                EXPECT_EQ(seen[2], 255);
                EXPECT_EQ(seen[1], 0);
                EXPECT_EQ(seen[0], 0);
                ++opaque;
            } else if (x > 110 && x < 210) {
                // The overlay's blend of straight blue at alpha 128 over the video.
                const unsigned a = 128;
                // Blue at alpha 128 over the video at weight 127: for a video blue byte of 100
                // that is 128 + div255(12700) = 128 + 50 = 178, and EXPECT_NEAR allows 2 either
                // way.
                const unsigned want[3] = {div255(255 * a) + div255(under[0] * (255 - a)),
                                          div255(under[1] * (255 - a)),
                                          div255(under[2] * (255 - a))};
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(seen[c], want[c], 2) << x << "," << y;
                ++blended;
            } else if (x > 215) {
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(seen[c], under[c]) << x << "," << y;
                ++untouched;
            }
        }
    }
    // The counts show each region was really sampled, not skipped by the bounds.
    EXPECT_GT(opaque, 100);
    EXPECT_GT(blended, 100);
    EXPECT_GT(untouched, 100);
}

TEST(FlashEffectTest, TheMovieMovesOnWithThisThreadsMainContext) {
    TempDir folder;
    const std::string movie = writeInto(folder, "thirds.swf", thirdsMovie({0, 255, 0, 255}));
    FlashEffect32 effect(wide(movie).c_str(), W, H);
    // Runs a fresh video frame through the effect and names the colour at picture pixel (50, 120):
    // green above 200 gives G, else red above 200 gives R.
    const auto leftColour = [&] {
        std::vector<char> frame = videoFrame();
        effect.process(frame.data(), int(frame.size()));
        const std::uint8_t* p = pixel(frame, 50, 120);
        return p[1] > 200 ? 'G' : p[2] > 200 ? 'R' : '?';
    };
    // Before the main context has run, the effect shows the movie's first frame.
    EXPECT_EQ(leftColour(), 'R');
    std::string seen;
    // seen records only changes of colour, so RGR means red, then the green second frame, then red
    // again as the movie loops; the wait is bounded by 3000.
    runMainContextUntil(
        [&] {
            const char c = leftColour();
            if (seen.empty() || seen.back() != c)
                seen += c;
            return seen.size() >= 3;
        },
        3000);
    EXPECT_EQ(seen, "RGR");
}

TEST(FlashEffectTest, NoMovieOrASmallBufferLeavesFramesAloneAndScriptsFail) {
    TempDir folder;
    const std::string good = writeInto(folder, "thirds.swf", thirdsMovie({0, 255, 0, 255}));
    // A file of eight bytes only.
    const std::string broken = writeInto(folder, "broken.swf", {'F', 'W', 'S', 8, 30, 0, 0, 0});
    const std::vector<char> video = videoFrame();
    {
        // none.swf is never written.
        FlashEffect32 missing(wide(folder.file("none.swf").string()).c_str(), W, H);
        FlashEffect32 damaged(wide(broken).c_str(), W, H);
        for (FlashEffect32* effect : {&missing, &damaged}) {
            std::vector<char> frame = video;
            effect->process(frame.data(), int(frame.size()));
            EXPECT_EQ(frame, video);
        }
        // The failure comes back as 0x80004005 read as a signed 32-bit value, so the comparison is
        // with that negative number widened to long.
        EXPECT_EQ(missing.CallFunction(L"<invoke/>", nullptr, 0), long(std::int32_t(0x80004005u)));
        // With no movie loaded, the test only needs this call to return.
        missing.SetCallback(nullptr);
    }
    FlashEffect32 effect(wide(good).c_str(), W, H);
    // One pixel, 4 bytes, short of a full frame.
    std::vector<char> small(video.begin(), video.end() - 4);
    const std::vector<char> before = small;
    effect.process(small.data(), int(small.size()));
    EXPECT_EQ(small, before);
}

}  // namespace
