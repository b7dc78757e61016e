/*
 * Tests three overlay effects on 640×480 frames with four bytes per pixel: a small picture copied
 * from a second source, a GIF pendant loaded away from the pump's thread, and a text caption. Each
 * test first checks the effect's order key and that a frame passes unchanged while there is
 * nothing to draw. It then feeds the effect a picture, file or caption and checks the pixels it
 * writes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "GifMixerEffect.h"
#include "OverlayTestSupport.h"
#include "TextMixerEffect.h"
#include "VideoEffectSmallVideo.h"
#include "VideoSource.h"
#include "overlayengine/TextEffect32.h"

namespace {

// Every frame here is W×H with four bytes per pixel, so a full frame is 640·480·4 = 1,228,800
// bytes.
constexpr int W = 640;
constexpr int H = 480;

// A second camera stand-in whose picture the test writes.
class SecondSource : public VideoSource {
public:
    // Start reports success and the source always reads as running, so the only picture it holds
    // is one the test hands to setFrame.
    int start() override { return 0; }
    void stop() override {}
    bool isRunning() override { return true; }
};

// Every byte, alpha included, is v, so comparing a frame with a fresh canvas proves that no byte
// was touched.
std::vector<std::uint8_t> canvas(std::uint8_t v) {
    return std::vector<std::uint8_t>(size_t(W * H * 4), v);
}

}  // namespace

TEST(VideoEffectSmallVideo, PlacedAt415And9AndWaitsForAPicture) {
    SecondSource source;
    VideoEffectSmallVideo effect(&source);
    EXPECT_EQ(effect.orderKey(), 500);
    const auto place = effect.place();
    EXPECT_EQ(place.x, 415);
    EXPECT_EQ(place.y, 9);
    EXPECT_EQ(place.width, 213);
    EXPECT_EQ(place.height, 160);
    // The right margin works out as 640 − 415 − 213 = 12 pixels.
    EXPECT_EQ(W - place.x - place.width, 12);

    // The source has no frame yet, so apply must leave all of the canvas's 5s in place.
    auto frame = canvas(5);
    effect.apply(frame.data(), int(frame.size()), W, H);
    EXPECT_EQ(frame, canvas(5));

    // Source pixel (x, row) carries x in blue and green, row in red, alpha 77.
    std::vector<std::uint8_t> picture(size_t(W * H * 4));
    for (int r = 0; r < H; ++r)
        for (int x = 0; x < W; ++x) {
            std::uint8_t* p = picture.data() + (size_t(r) * W + x) * 4;
            // A column index up to 639 needs two bytes: the low byte goes in blue and the high
            // byte in green.
            p[0] = std::uint8_t(x & 0xFF);
            p[1] = std::uint8_t(x >> 8);
            // The row is halved to fit in one byte: row 479 becomes 239.
            p[2] = std::uint8_t(r / 2);
            p[3] = 77;
        }
    source.setFrame(picture.data(), int(picture.size()));
    effect.apply(frame.data(), int(frame.size()), W, H);
    for (int r = 0; r < H; ++r)
        for (int x = 0; x < W; ++x) {
            const std::uint8_t* p = frame.data() + (size_t(r) * W + x) * 4;
            const bool inside = x >= 415 && x < 628 && r >= 9 && r < 169;
            if (!inside) {
                ASSERT_TRUE(p[0] == 5 && p[1] == 5 && p[2] == 5 && p[3] == 5) << x << "," << r;
                continue;
            }
            const int sx = p[0] | p[1] << 8;
            // 640 source columns are shrunk into 213, about 3.005 per column; column 416 should
            // read source column 3 within one column.
            const double expectX = (x - 415) * 640.0 / 213.0;
            ASSERT_LE(std::abs(sx - expectX), 1.0) << x << "," << r;
            // 480 rows are shrunk into 160, so each row steps 3 source rows. Red holds half the
            // row, so doubling it allows 2 rows of rounding: r = 10 expects 3, and red 1 gives 2.
            const double expectRow = (r - 9) * 3.0;
            ASSERT_LE(std::abs(p[2] * 2 - expectRow), 2.0) << x << "," << r;
            ASSERT_EQ(p[3], 77);  // copied, not blended
        }
}

TEST(VideoEffectSmallVideo, LeavesFramesThatCannotHoldThePictureAlone) {
    SecondSource source;
    VideoEffectSmallVideo effect(&source);
    std::vector<std::uint8_t> picture(size_t(W * H * 4), 200);
    source.setFrame(picture.data(), int(picture.size()));

    // The buffer is 8 bytes short of a 640×480 frame, so nothing is written into it.
    std::vector<std::uint8_t> shortFrame(size_t(W * H * 4 - 8), 1);
    effect.apply(shortFrame.data(), int(shortFrame.size()), W, H);
    EXPECT_EQ(shortFrame, std::vector<std::uint8_t>(size_t(W * H * 4 - 8), 1));

    std::vector<std::uint8_t> smallFrame(size_t(320 * 240 * 4), 1);
    effect.apply(smallFrame.data(), int(smallFrame.size()), 320, 240);
    EXPECT_EQ(smallFrame, std::vector<std::uint8_t>(size_t(320 * 240 * 4), 1));

    // A source that changed size after the effect was made is not read with the old size.
    source.resize(320, 240);
    std::vector<std::uint8_t> small(size_t(320 * 240 * 4), 200);
    source.setFrame(small.data(), int(small.size()));
    auto frame = canvas(1);
    effect.apply(frame.data(), int(frame.size()), W, H);
    EXPECT_EQ(frame, canvas(1));

    // With no source, apply leaves the frame unchanged.
    VideoEffectSmallVideo none(nullptr);
    none.apply(frame.data(), int(frame.size()), W, H);
    EXPECT_EQ(frame, canvas(1));
}

namespace {

// Frames pass through the effect, as the pump's would, until its pendant is loaded.
void applyUntilLoaded(GifMixerEffect& effect) {
    // The loop gives up after 30 s and sleeps 5 ms between frames, so a load that fails ends the
    // wait rather than hanging the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto frame = canvas(9);
    while (!effect.isLoaded() && std::chrono::steady_clock::now() < end) {
        effect.apply(frame.data(), int(frame.size()), W, H);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

TEST(GifMixerEffect, LoadsOffThePumpThreadAndPassesMethodAndSpeed) {
    TempDir dir;
    const auto path = dir.file("pendant.gif");
    ASSERT_TRUE(writeOneColourGif(path, 4, 4, rgb(255, 0, 0)));
    const std::wstring widePath = wide(path);

    GifMixerEffect effect(widePath.c_str());
    EXPECT_EQ(effect.orderKey(), 10);
    EXPECT_EQ(effect.path(), widePath);
    // The first frame starts the load and passes unchanged, unless the loader was done before
    // the frame looked (a tiny file on a busy machine): then it shows the pendant already.
    auto frame = canvas(9);
    effect.apply(frame.data(), int(frame.size()), W, H);
    // The check covers both orders of the race: the frame is unchanged exactly when loading has
    // not finished.
    EXPECT_EQ(frame == canvas(9), !effect.isLoaded());
    applyUntilLoaded(effect);
    ASSERT_TRUE(effect.isLoaded());
    effect.apply(frame.data(), int(frame.size()), W, H);
    // The stride of 4·1009 bytes samples every 1009th pixel, and each one must be opaque red (B 0,
    // G 0, R 255).
    for (size_t i = 0; i < frame.size(); i += 4 * 1009)
        ASSERT_TRUE(frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 255 &&
                    frame[i + 3] == 255)
            << i;

    // Method 7 leaves the frame as it was.
    effect.setMethod(7);
    frame = canvas(9);
    effect.apply(frame.data(), int(frame.size()), W, H);
    EXPECT_EQ(frame, canvas(9));
    effect.setMethod(0);
    // The frame still holds canvas(9) here; after this apply, red in the first pixel is 255 while
    // blue keeps the canvas's 9.
    effect.setSpeed(0.5f);
    effect.apply(frame.data(), int(frame.size()), W, H);
    EXPECT_EQ(frame[2], 255);
    EXPECT_EQ(frame[0], 9);

    // A missing file still counts as loaded, and applying it changes nothing.
    GifMixerEffect missing(wide(dir.file("none.gif")).c_str());
    applyUntilLoaded(missing);
    EXPECT_TRUE(missing.isLoaded());
    frame = canvas(9);
    missing.apply(frame.data(), int(frame.size()), W, H);
    EXPECT_EQ(frame, canvas(9));
}

TEST(TextMixerEffect, DrawsTheCaptionItWasGiven) {
    TextMixerEffect effect;
    EXPECT_EQ(effect.orderKey(), 1000);
    auto frame = canvas(0);
    effect.apply(frame.data(), int(frame.size()), W, H);
    EXPECT_EQ(frame, canvas(0));

    TextScrollInfo scroll;
    scroll.pos = 1;
    scroll.margin = 5;
    scroll.clrBk = 0xFFFFFFFF;
    scroll.direct = 2;
    effect.textEffect()->setTextScroll(&scroll);
    TextParamInfo param;
    param.szText = L"Tern";
    param.szFont = L"DejaVu Sans";
    effect.textEffect()->setTextParam(&param);
    effect.apply(frame.data(), int(frame.size()), W, H);
    // Byte row·W·4 is the blue byte of a row's first pixel: row 4 stays 0 and row 5 is white,
    // matching the margin of 5.
    EXPECT_EQ(frame[size_t(4) * W * 4], 0);    // below the band
    EXPECT_EQ(frame[size_t(5) * W * 4], 255);  // the white band's left edge
}
