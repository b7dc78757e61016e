/*
 * Tests for CamStreatchEffect, which takes a horizontal band of rows centred in the frame, sized
 * by its strength, and stretches that band in place over the whole 640 x 480 BGRA frame. A table
 * fixes the band for each strength, including zero, negative and over-range strengths. Later tests
 * run apply on three kinds of frame: frames whose rows record where they came from, frames it must
 * leave alone, and noise compared against OpenCV's bilinear resize.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "CamStreatchEffect.h"

namespace {

// Every test frame is 640 x 480 with four bytes per pixel, rows stored one after another with no
// padding.
constexpr int W = 640;
constexpr int H = 480;

// Band rows carry their distance from the band's top in blue; rows outside it are red.
std::vector<std::uint8_t> bandPicture(int top, int height) {
    std::vector<std::uint8_t> f(size_t(W * H * 4));
    for (int r = 0; r < H; ++r)
        for (int x = 0; x < W; ++x) {
            std::uint8_t* p = f.data() + (size_t(r) * W + x) * 4;
            const bool inBand = r >= top && r < top + height;
            // The blue byte wraps past 255 for bands taller than 256 rows, so only the 240-row
            // picture is read through it; the red byte alone marks rows outside the band.
            p[0] = inBand ? std::uint8_t(r - top) : 0;
            p[1] = 0;
            p[2] = inBand ? 0 : 255;
            p[3] = 255;
        }
    return f;
}

}  // namespace

TEST(CamStreatchEffect, BandsForTheStrengths) {
    struct Case {
        int strength, y, height;
    } cases[] = {{1, 2, 476},
                 {20, 40, 400},
                 {50, 80, 320},
                 {100, 120, 240},
                 {0, 0, 0},
                 {-5, 0, 0},
                 // Beyond the range: as strong as 100, never a band of no rows.
                 {101, 120, 240},
                 {1000000000, 120, 240},
                 {2147483647, 120, 240}};
    // Each band is symmetric about the middle, with height 480 - 2 * y (strength 20: 480 - 80 =
    // 400), and an empty band also reports zero width; every strength shares orderKey 10.
    for (const Case& c : cases) {
        CamStreatchEffect effect(c.strength);
        EXPECT_EQ(effect.orderKey(), 10);
        const auto band = effect.band();
        EXPECT_EQ(band.y, c.y) << c.strength;
        EXPECT_EQ(band.height, c.height) << c.strength;
        EXPECT_EQ(band.width, c.height ? W : 0) << c.strength;
    }
}

TEST(CamStreatchEffect, StrengthHundredStretchesTheMiddleRowsToTheWholeFrame) {
    CamStreatchEffect effect(100);
    auto f = bandPicture(120, 240);
    effect.apply(f.data(), int(f.size()), W, H);
    for (int r = 0; r < H; ++r) {
        const std::uint8_t* p = f.data() + size_t(r) * W * 4;
        ASSERT_EQ(p[2], 0) << "row " << r << " came from outside the band";
        // Doubling 240 band rows to 480 maps output row r to band row (r + 0.5) / 2 - 0.5 by pixel
        // centres: row 100 reads 49.75, and rows 0 and 479 clamp to 0 and 239; the tolerance of 1
        // allows for rounding the blend.
        const double source = std::clamp((r + 0.5) / 2.0 - 0.5, 0.0, 239.0);
        ASSERT_NEAR(p[0], source, 1.0) << "row " << r;
        // Each band row is uniform across, so the last pixel of a stretched row must equal its
        // first.
        ASSERT_EQ(p[(W - 1) * 4], p[0]);
    }
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(f[size_t(H - 1) * W * 4], 239);
}

TEST(CamStreatchEffect, StrengthOneAndBackToZero) {
    CamStreatchEffect effect(1);
    auto f = bandPicture(2, 476);
    effect.apply(f.data(), int(f.size()), W, H);
    for (int r = 0; r < H; ++r)
        ASSERT_EQ(f[size_t(r) * W * 4 + 2], 0) << r;

    // Strength 0 gives an empty band, and apply must then leave the frame byte for byte as it was.
    effect.setStrength(0);
    EXPECT_EQ(effect.band().height, 0);
    auto g = bandPicture(100, 50);
    const auto before = g;
    effect.apply(g.data(), int(g.size()), W, H);
    EXPECT_EQ(g, before);

    effect.setStrength(50);
    // A buffer one byte shorter than 640 * 480 * 4 must come back untouched, even at a strength
    // that has a band.
    std::vector<std::uint8_t> shortFrame(size_t(W * H * 4 - 1), 3);
    effect.apply(shortFrame.data(), int(shortFrame.size()), W, H);
    EXPECT_EQ(shortFrame, std::vector<std::uint8_t>(size_t(W * H * 4 - 1), 3));
}

// The stretch is a bilinear scale of the band to the whole frame: the same bytes as OpenCV's
// resize of the band, for every strength, on a picture of noise.
TEST(CamStreatchEffect, SameBytesAsABilinearResizeOfTheBand) {
    cv::Mat noise(H, W, CV_8UC4);
    // randu's upper bound is exclusive, so 256 fills bytes over the whole 0..255 range.
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    for (int strength = 1; strength <= 100; ++strength) {
        CamStreatchEffect effect(strength);
        const auto band = effect.band();
        cv::Mat expected;
        cv::resize(noise(cv::Rect(band.x, band.y, band.width, band.height)), expected,
                   cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
        cv::Mat frame = noise.clone();
        effect.apply(frame.data, int(frame.total() * frame.elemSize()), W, H);
        // An infinity norm of 0 means no byte differs, so the stretch must round exactly as
        // OpenCV's bilinear resize does.
        ASSERT_EQ(cv::norm(frame, expected, cv::NORM_INF), 0.0) << "strength " << strength;
    }
}
