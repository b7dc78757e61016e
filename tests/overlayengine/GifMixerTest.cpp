/*
 * Checks GifMixer, GifImageCv and CGifImage on GIFs that writeGif encodes at test time, read into
 * 4-byte-per-pixel pictures stored bottom-up. GifMixer times frames from their delays, a speed
 * factor and a clock it can be given, and process draws the current frame into a frame buffer.
 * Opaque black is keyed out, or the transparent entry's colour when the GIF has one. Method 1
 * blends, method 0 adds, and other methods draw nothing. GifImageCv composes frames by their
 * disposal method and stretches them to the target size, and CGifImage refuses GIFs whose frames
 * would pass its decode budget.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "AlphaBlend.h"
#include "GifImageCv.h"
#include "GifMixer.h"
#include "OverlayTestSupport.h"
#include "support/PeakMemory.h"

namespace {

// The test clock: setClock(fakeClock) makes the mixer read the time from fakeNow, which the timing
// test sets before each process call.
std::uint32_t fakeNow = 0;
std::uint32_t fakeClock() {
    return fakeNow;
}

// Palette: 0 black, 1 red, 2 green, 3 blue.
const std::vector<GifColorType> palette4 = {rgb(0, 0, 0), rgb(255, 0, 0), rgb(0, 255, 0),
                                            rgb(0, 0, 255)};

// A w x h frame with every pixel at one palette index, shown for delay hundredths of a second.
GifFrameDesc solidFrame(int w, int h, std::uint8_t index, int delay) {
    GifFrameDesc f;
    f.width = w;
    f.height = h;
    f.indices.assign(size_t(w * h), index);
    f.delay = delay;
    return f;
}

// Reads the 4 stored bytes of pixel x in memory row row; the tests compare them as blue, green,
// red, alpha.
cv::Vec4b pixel(const std::vector<std::uint8_t>& frame, int width, int x, int row) {
    const std::uint8_t* p = frame.data() + (size_t(row) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::vector<std::uint8_t> filled(int w, int h, cv::Vec4b v) {
    std::vector<std::uint8_t> f(size_t(w * h * 4));
    for (size_t i = 0; i < f.size(); i += 4)
        std::copy(v.val, v.val + 4, f.begin() + long(i));
    return f;
}

}  // namespace

TEST(GifMixer, FramesLastTheirDelayDividedBySpeed) {
    TempDir dir;
    const auto path = dir.file("three.gif");
    ASSERT_TRUE(
        writeGif(path, 4, 4, palette4,
                 {solidFrame(4, 4, 1, 10), solidFrame(4, 4, 2, 20), solidFrame(4, 4, 3, 30)}));
    // The GIF is loaded at its own 4 x 4 size, so no stretching takes part.
    GifMixer mixer(wide(path).c_str(), 4, 4);
    ASSERT_EQ(mixer.frames().frameCount(), 3);
    // Delays come back in milliseconds, ten times the hundredths written.
    EXPECT_EQ(mixer.frames().delays(), (std::vector<int>{100, 200, 300}));
    // Speed 2 halves each delay, so 100, 200 and 300 ms become 50, 100 and 150, and the last
    // frame's next index wraps to 0.
    mixer.setSpeed(2.0f);
    mixer.setClock(fakeClock);

    int next = -1, delay = -1;
    for (auto [index, expectNext, expectDelay] :
         {std::tuple{0, 1, 50}, std::tuple{1, 2, 100}, std::tuple{2, 0, 150}}) {
        mixer.nextFrame(index, &next, &delay);
        EXPECT_EQ(next, expectNext);
        EXPECT_EQ(delay, expectDelay);
    }

    // The frame clock, sampled once per video frame: (time, GIF frame drawn).
    const std::pair<std::uint32_t, int> timeline[] = {{1000, 0}, {1049, 0}, {1050, 1}, {1120, 1},
                                                      {1149, 1}, {1150, 2}, {1299, 2}, {1300, 0},
                                                      {1349, 0}, {1360, 1}, {1470, 2}};
    // Frame 0 starts at the first sample, 1000, and the switches follow at 1000 + 50, 1050 + 100
    // and 1150 + 150 = 1300, back to frame 0; the sample at 1349 still shows frame 0.
    std::vector<std::uint8_t> frame(4 * 4 * 4);
    // Opaque red, green and blue in stored byte order, the colours of GIF frames 0, 1 and 2.
    const cv::Vec4b colours[] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}};
    for (auto [now, index] : timeline) {
        fakeNow = now;
        // Clearing to alpha 0 each time means every checked pixel comes only from the GIF.
        std::fill(frame.begin(), frame.end(), 0);
        mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
        EXPECT_EQ(mixer.currentIndex(), index) << "at " << now;
        EXPECT_EQ(pixel(frame, 4, 1, 1), colours[index]) << "at " << now;
    }
}

TEST(GifMixer, SpeedZeroOrNegativeHoldsFramesFor100000Ms) {
    TempDir dir;
    const auto path = dir.file("two.gif");
    ASSERT_TRUE(writeGif(path, 2, 2, palette4, {solidFrame(2, 2, 1, 10), solidFrame(2, 2, 2, 0)}));
    GifMixer mixer(wide(path).c_str(), 2, 2);
    int next = 0, delay = 0;
    // Speeds 0 and -1 both hold frame 0, whose delay is 100 ms, for 100000 ms.
    for (float speed : {0.0f, -1.0f}) {
        mixer.setSpeed(speed);
        mixer.nextFrame(0, &next, &delay);
        EXPECT_EQ(delay, 100000) << speed;
    }
    mixer.setSpeed(0.0f);
    mixer.nextFrame(1, &next, &delay);  // 0 / 0
    EXPECT_EQ(delay, 100000);
    mixer.setSpeed(-1.0f);
    mixer.nextFrame(1, &next, &delay);  // a zero delay stays zero
    EXPECT_EQ(delay, 0);
}

TEST(GifMixer, OpaqueBlackIsKeyedOutWithoutATransparentEntry) {
    TempDir dir;
    const auto path = dir.file("black.gif");
    GifFrameDesc f = solidFrame(4, 2, 0, 10);
    // Top row 0, 1, 2, 3 and bottom row 3, 2, 1, 0, so each row has one black pixel and palette4
    // declares no transparent entry.
    f.indices = {0, 1, 2, 3, 3, 2, 1, 0};
    ASSERT_TRUE(writeGif(path, 4, 2, palette4, {f}));
    GifMixer mixer(wide(path).c_str(), 4, 2);
    EXPECT_FALSE(mixer.frames().hasTransparentEntry());
    auto frame = filled(4, 2, {9, 9, 9, 9});
    mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
    // Memory row 0 is the GIF's bottom row: 3, 2, 1, 0.
    EXPECT_EQ(pixel(frame, 4, 0, 0), cv::Vec4b(255, 0, 0, 255));
    EXPECT_EQ(pixel(frame, 4, 1, 0), cv::Vec4b(0, 255, 0, 255));
    EXPECT_EQ(pixel(frame, 4, 2, 0), cv::Vec4b(0, 0, 255, 255));
    // The black pixel is keyed out, so the frame's 9s stay.
    EXPECT_EQ(pixel(frame, 4, 3, 0), cv::Vec4b(9, 9, 9, 9));
    EXPECT_EQ(pixel(frame, 4, 0, 1), cv::Vec4b(9, 9, 9, 9));
    EXPECT_EQ(pixel(frame, 4, 3, 1), cv::Vec4b(255, 0, 0, 255));
}

TEST(GifMixer, TransparentEntryColourIsKeyedOutEverywhere) {
    TempDir dir;
    const auto path = dir.file("green.gif");
    // Entry 2 is pure green and transparent; entry 3 is the same green, opaque.
    const std::vector<GifColorType> palette = {rgb(0, 0, 0), rgb(255, 0, 0), rgb(0, 255, 0),
                                               rgb(0, 255, 0)};
    GifFrameDesc f = solidFrame(4, 1, 0, 10);
    f.indices = {0, 1, 2, 3};
    // Entry 2 becomes transparent and the key is its colour, so index 3, the same green, is
    // dropped as well.
    f.transparent = 2;
    ASSERT_TRUE(writeGif(path, 4, 1, palette, {f}));
    GifMixer mixer(wide(path).c_str(), 4, 1);
    EXPECT_TRUE(mixer.frames().hasTransparentEntry());
    // The key colour in alpha, red, green, blue order: opaque pure green.
    EXPECT_EQ(mixer.frames().transparentColour(), 0xFF00FF00u);
    auto frame = filled(4, 1, {9, 9, 9, 9});
    mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
    EXPECT_EQ(pixel(frame, 4, 0, 0), cv::Vec4b(0, 0, 0, 255));  // black stays with a key
    EXPECT_EQ(pixel(frame, 4, 1, 0), cv::Vec4b(0, 0, 255, 255));
    EXPECT_EQ(pixel(frame, 4, 2, 0), cv::Vec4b(9, 9, 9, 9));
    EXPECT_EQ(pixel(frame, 4, 3, 0), cv::Vec4b(9, 9, 9, 9));
}

TEST(GifMixer, MethodZeroAddsAndOtherMethodsDrawNothing) {
    TempDir dir;
    const auto path = dir.file("add.gif");
    GifFrameDesc f = solidFrame(2, 1, 0, 10);
    f.indices = {1, 2};
    ASSERT_TRUE(writeGif(path, 2, 1, palette4, {f}));
    GifMixer mixer(wide(path).c_str(), 2, 1);
    // Method 0 adds each GIF pixel to the frame, each byte capped at 255.
    mixer.setMethod(0);
    auto white = filled(2, 1, {255, 255, 255, 255});
    mixer.process(reinterpret_cast<char*>(white.data()), int(white.size()));
    EXPECT_EQ(white, filled(2, 1, {255, 255, 255, 255}));
    auto grey = filled(2, 1, {10, 20, 30, 40});
    mixer.process(reinterpret_cast<char*>(grey.data()), int(grey.size()));
    // (10, 20, 30, 40) plus opaque red (0, 0, 255, 255) gives (10, 20, 255, 255) after the cap.
    EXPECT_EQ(pixel(grey, 2, 0, 0), cv::Vec4b(10, 20, 255, 255));
    EXPECT_EQ(pixel(grey, 2, 1, 0), cv::Vec4b(10, 255, 30, 255));
    mixer.setMethod(5);
    auto untouched = filled(2, 1, {10, 20, 30, 40});
    mixer.process(reinterpret_cast<char*>(untouched.data()), int(untouched.size()));
    EXPECT_EQ(untouched, filled(2, 1, {10, 20, 30, 40}));
}

TEST(GifMixer, FramesAreComposedByTheirDisposalMethod) {
    TempDir dir;
    const auto path = dir.file("dispose.gif");
    // A 4 x 1 red background, then small frames over it with each disposal method.
    GifFrameDesc base = solidFrame(4, 1, 1, 10);
    base.disposal = DISPOSE_DO_NOT;
    GifFrameDesc a = solidFrame(1, 1, 2, 10);  // green at x 1, cleared afterwards
    a.left = 1;
    a.disposal = DISPOSE_BACKGROUND;
    GifFrameDesc b = solidFrame(1, 1, 3, 10);  // blue at x 2, undone afterwards
    b.left = 2;
    b.disposal = DISPOSE_PREVIOUS;
    GifFrameDesc c = solidFrame(1, 1, 3, 10);  // blue at x 3, transparent index elsewhere
    c.left = 3;
    c.transparent = 0;
    ASSERT_TRUE(writeGif(path, 4, 1, palette4, {base, a, b, c}));
    // Loaded at the GIF's own 4 x 1 size, so each composed frame maps one to one onto the screen.
    GifImageCv gif(wide(path).c_str(), 4, 1);
    ASSERT_EQ(gif.frameCount(), 4);
    auto row = [&](int i) {
        const cv::Mat* m = gif.frame(i);
        std::vector<int> colours;
        for (int x = 0; x < 4; ++x) {
            const cv::Vec4b p = m->at<cv::Vec4b>(0, x);
            // Maps a composed pixel to -1 for clear, 1 for red, 2 for green and 3 for blue, tested
            // in that order.
            colours.push_back(p[3] == 0 ? -1 : p[2] ? 1 : p[1] ? 2 : 3);
        }
        return colours;
    };
    EXPECT_EQ(row(0), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(row(1), (std::vector<int>{1, 2, 1, 1}));
    // Frame a's pixel is cleared by DISPOSE_BACKGROUND to clear, not back to red, before b is
    // drawn.
    EXPECT_EQ(row(2), (std::vector<int>{1, -1, 3, 1}));
    // DISPOSE_PREVIOUS undoes b's pixel back to red, while x 1 stays clear.
    EXPECT_EQ(row(3), (std::vector<int>{1, -1, 1, 3}));
    // Indices outside 0 to frameCount - 1 give null.
    EXPECT_EQ(gif.frame(4), nullptr);
    EXPECT_EQ(gif.frame(-1), nullptr);
}

TEST(GifMixer, FramesAreStretchedToTheTargetSize) {
    TempDir dir;
    const auto path = dir.file("stretch.gif");
    GifFrameDesc f = solidFrame(2, 2, 0, 10);
    f.indices = {1, 1, 3, 3};  // red on top, blue at the bottom
    ASSERT_TRUE(writeGif(path, 2, 2, palette4, {f}));
    // A 2 x 2 GIF stretched to 8 x 6, each GIF pixel covering a 4 x 3 block.
    GifImageCv gif(wide(path).c_str(), 8, 6);
    const cv::Mat* m = gif.frame(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->size(), cv::Size(8, 6));
    EXPECT_EQ(m->at<cv::Vec4b>(0, 3), cv::Vec4b(255, 0, 0, 255));  // bottom row, bottom-up
    EXPECT_EQ(m->at<cv::Vec4b>(5, 3), cv::Vec4b(0, 0, 255, 255));
}

TEST(GifMixer, StillPicturesShowTheirSingleFrameFor100Ms) {
    TempDir dir;
    const auto gifPath = dir.file("still.gif");
    GifFrameDesc f = solidFrame(2, 2, 1, 0);
    // No graphics control block, so the GIF carries no delay of its own.
    f.control = false;
    ASSERT_TRUE(writeGif(gifPath, 2, 2, palette4, {f}));
    const auto pngPath = dir.file("still.png");
    // A PNG written through OpenCV, a picture file that is not a GIF.
    ASSERT_TRUE(cv::imwrite(pngPath.string(), cv::Mat(2, 2, CV_8UC4, cv::Scalar(0, 200, 0, 255))));
    for (const auto& path : {gifPath, pngPath}) {
        GifMixer mixer(wide(path).c_str(), 2, 2);
        ASSERT_EQ(mixer.frames().frameCount(), 1) << path;
        // A single frame with no delay of its own is given 100 ms.
        EXPECT_EQ(mixer.frames().delays(), std::vector<int>{100}) << path;
        int next = -1, delay = -1;
        mixer.nextFrame(0, &next, &delay);
        EXPECT_EQ(next, 0);
        EXPECT_EQ(delay, 100);
        auto frame = filled(2, 2, {1, 1, 1, 1});
        mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
        // The first pixel's alpha becomes opaque, so the frame's 1 was replaced.
        EXPECT_EQ(frame[3], 255) << path;
    }
}

TEST(GifMixer, BadFilesAndShortBuffersLeaveFramesUnchanged) {
    TempDir dir;
    const auto good = dir.file("good.gif");
    std::vector<GifFrameDesc> frames;
    for (int i = 0; i < 3; ++i) {
        GifFrameDesc f = solidFrame(16, 16, 0, 5);
        // Three 16 x 16 frames of mixed indices, each frame's pattern shifted by one.
        for (size_t p = 0; p < f.indices.size(); ++p)
            f.indices[p] = std::uint8_t((p * 7 + size_t(i)) % 4);
        frames.push_back(f);
    }
    ASSERT_TRUE(writeGif(good, 16, 16, palette4, frames));
    std::ifstream in(good, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});

    struct Bad {
        const char* name;
        std::vector<char> content;
    };
    // Header (13), palette (12), control block (8), then the image descriptor (10) and the
    // LZW code size, which is set out of range.
    ASSERT_EQ(bytes.at(33), char(0x2C));
    std::vector<char> corrupt = bytes;
    corrupt.at(43) = char(0x7F);
    // The file cut in half, kept to eight bytes, with its code size corrupted, empty, or holding
    // plain text.
    const std::vector<Bad> bad = {
        {"truncated.gif", std::vector<char>(bytes.begin(), bytes.begin() + long(bytes.size() / 2))},
        {"header.gif", std::vector<char>(bytes.begin(), bytes.begin() + 8)},
        {"corrupt.gif", corrupt},
        {"empty.gif", {}},
        {"text.gif", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}},
    };
    for (const Bad& b : bad) {
        const auto path = dir.file(b.name);
        std::ofstream(path, std::ios::binary).write(b.content.data(), long(b.content.size()));
        GifMixer mixer(wide(path).c_str(), 16, 16);
        auto frame = filled(16, 16, {3, 4, 5, 6});
        // Three calls in a row must all leave the frame untouched.
        for (int k = 0; k < 3; ++k)
            mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
        EXPECT_EQ(frame, filled(16, 16, {3, 4, 5, 6})) << b.name;
    }
    GifMixer missing(wide(dir.file("missing.gif")).c_str(), 16, 16);
    // A missing file loads no frames.
    EXPECT_EQ(missing.frames().frameCount(), 0);
    auto frame = filled(16, 16, {3, 4, 5, 6});
    missing.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
    EXPECT_EQ(frame, filled(16, 16, {3, 4, 5, 6}));

    GifMixer mixer(wide(good).c_str(), 16, 16);
    // One row short of 16 x 16.
    auto shortFrame = filled(16, 15, {3, 4, 5, 6});
    mixer.process(reinterpret_cast<char*>(shortFrame.data()), int(shortFrame.size()));
    EXPECT_EQ(shortFrame, filled(16, 15, {3, 4, 5, 6}));
    // A null buffer with a full length must return without writing; the test fails here only by
    // crashing.
    mixer.process(nullptr, 16 * 16 * 4);
}

// 128 frames of one pixel on a 2048 x 2048 screen: 3 KB on disk, 2 GiB composed. Refused
// from a count of its frames, before any is decoded, within the decoder's budget.
TEST(GifMixer, AGifWhoseFramesWouldPassTheBudgetIsRefusedBeforeDecoding) {
    TempDir dir;
    const auto bomb = dir.file("bomb.gif");
    // Each of the 128 frames composed on the 2048 x 2048 screen is 2048 * 2048 * 4 bytes, 16 MiB,
    // so 2 GiB in all.
    ASSERT_TRUE(writeGif(bomb, 2048, 2048, palette4,
                         std::vector<GifFrameDesc>(128, solidFrame(1, 1, 1, 5))));
    ASSERT_LT(std::filesystem::file_size(bomb), 8u * 1024);
    // Sixteen of the same frames are 256 MiB composed, the most the budget takes.
    ASSERT_EQ(CGifImage::MaxDecodedBytes, 16 * 2048 * 2048 * 4);

    // ofChild runs the lambda and reports its result as workResult and the memory growth as
    // growthBytes; the lambda returns true only when the image loaded no frames.
    const auto run = peakmemory::ofChild([&] {
        const CGifImage image(wide(bomb).c_str());
        return image.frameCount() == 0;
    });
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(run->workResult) << "the bomb was decoded";
    // Refusing must take less than an eighth of the budget, 32 MiB.
    EXPECT_LT(run->growthBytes, CGifImage::MaxDecodedBytes / 8) << "bytes taken to refuse it";

    // The same frames on a screen small enough for all of them are loaded.
    const auto small = dir.file("small.gif");
    ASSERT_TRUE(
        writeGif(small, 64, 64, palette4, std::vector<GifFrameDesc>(128, solidFrame(1, 1, 1, 5))));
    EXPECT_EQ(CGifImage(wide(small).c_str()).frameCount(), 128);
}

// A pendant is drawn only over the rectangle its picture covers; the outcome is the same as
// drawing the whole picture, for both ways of drawing, stretched edges with partial alpha too.
TEST(GifMixer, DrawsOnlyWhereThePictureCoversWithTheSameOutcome) {
    TempDir dir;
    const auto path = dir.file("sprite.gif");
    GifFrameDesc f = solidFrame(40, 30, 0, 10);
    // An opaque 16 x 12 patch of red, green and blue at x 5 to 20, y 7 to 18; the rest stays
    // black, which is keyed out.
    for (int y = 7; y < 19; ++y)
        for (int x = 5; x < 21; ++x)
            f.indices[size_t(y * 40 + x)] = std::uint8_t(1 + (x + y) % 3);
    ASSERT_TRUE(writeGif(path, 40, 30, palette4, {f}));
    // 77 x 53 is no whole multiple of 40 x 30, so the stretched edges get partial alpha.
    constexpr int W = 77, H = 53;

    GifImageCv prepared(wide(path).c_str(), W, H);
    cv::Rect covered;
    // frame also fills covered with the rectangle that holds the picture's set pixels.
    const cv::Mat* whole = prepared.frame(0, &covered);
    ASSERT_NE(whole, nullptr);
    EXPECT_GT(covered.area(), 0);
    EXPECT_LT(covered.area(), W * H / 4) << "the sprite covers a small part of the picture";
    cv::Mat outside = whole->clone();
    outside(covered).setTo(cv::Scalar::all(0));
    // reshape(1) views the 4 channels as single bytes, so countNonZero counts every byte outside
    // the rectangle.
    EXPECT_EQ(cv::countNonZero(outside.reshape(1)), 0) << "nothing is set outside " << covered;

    // A busy background, so that any wrongly written byte shows.
    std::vector<std::uint8_t> background(size_t(W) * H * 4);
    for (size_t i = 0; i < background.size(); ++i)
        background[i] = std::uint8_t(i * 7 + i / 300);
    for (const int method : {1, 0}) {
        SCOPED_TRACE(method);
        GifMixer mixer(wide(path).c_str(), W, H);
        mixer.setMethod(method);
        auto drawn = background;
        mixer.process(reinterpret_cast<char*>(drawn.data()), int(drawn.size()));

        auto expected = background;
        if (method == 1) {
            // Method 1 must equal alphaBlendScalar of the whole prepared picture over the
            // background.
            alphaBlendScalar(expected.data(), W * 4, whole->data, int(whole->step), W, H);
        } else {
            // Method 0 must equal OpenCV's saturating add of the whole picture, done in place
            // through a Mat header over expected.
            cv::Mat header(H, W, CV_8UC4, expected.data());
            cv::add(header, *whole, header);
        }
        EXPECT_EQ(drawn, expected);
        EXPECT_NE(drawn, background) << "the sprite was drawn";
    }
}
