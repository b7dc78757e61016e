/*
 * Tests Rgb24ToYuv, which turns a bottom-up BGR frame into planar I420: a full Y plane, then
 * quarter-size Cb and Cr planes, for width * height * 3 / 2 bytes. Expected values come from a
 * fixed integer formula. Luma is computed per pixel; each chroma sample uses the sums over a 2x2
 * block shifted right by 10. The tests cover solid colours, row order, random frames at several
 * sizes, and short or null input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Rgb24ToYuv.h"

namespace {

// Input RGB and the Y, Cb and Cr values expected for it. For white, Y = ((66+129+25)*255 >> 8) +
// 16 = 219 + 16 = 235.
struct Colour {
    int r, g, b;
    int y, u, v;
};

// Pixels are stored in B, G, R byte order.
std::vector<std::uint8_t> solid(int width, int height, int r, int g, int b) {
    std::vector<std::uint8_t> frame(size_t(width) * height * 3);
    for (size_t i = 0; i < frame.size(); i += 3) {
        frame[i] = std::uint8_t(b);
        frame[i + 1] = std::uint8_t(g);
        frame[i + 2] = std::uint8_t(r);
    }
    return frame;
}

class Rgb24ToYuvColour : public testing::TestWithParam<Colour> {};

TEST_P(Rgb24ToYuvColour, GivesTheFixedIntegerValues) {
    const Colour c = GetParam();
    // A 4x2 frame gives 8 luma bytes, then 2 Cb and 2 Cr bytes, 12 in all.
    Rgb24ToYuv converter(4, 2);
    const auto frame = solid(4, 2, c.r, c.g, c.b);
    converter.process(frame.data(), int(frame.size()));
    ASSERT_EQ(converter.outputSize(), 12);
    const std::uint8_t* out = converter.output();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], c.y) << "luma " << i;
    for (int i = 8; i < 10; ++i)
        EXPECT_EQ(out[i], c.u) << "Cb " << i;
    for (int i = 10; i < 12; ++i)
        EXPECT_EQ(out[i], c.v) << "Cr " << i;
}

// Red shows the shifts rounding towards minus infinity (Cb -37.9 becomes -38).
INSTANTIATE_TEST_SUITE_P(
    Colours, Rgb24ToYuvColour,
    testing::Values(Colour{255, 255, 255, 235, 128, 128}, Colour{0, 0, 0, 16, 128, 128},
                    Colour{128, 128, 128, 126, 128, 128}, Colour{255, 0, 0, 81, 90, 239},
                    Colour{0, 0, 255, 40, 239, 110}),
    [](const testing::TestParamInfo<Colour>& info) {
        // The name built from the RGB values labels each instance, such as R255G0B0.
        const Colour& c = info.param;
        return "R" + std::to_string(c.r) + "G" + std::to_string(c.g) + "B" + std::to_string(c.b);
    });

TEST(Rgb24ToYuv, StoresBottomUpRowsTopDown) {
    const int width = 8, height = 4;
    // The first rows in memory are the bottom of the picture: red below, blue on top.
    auto frame = solid(width, height, 255, 0, 0);
    const auto blue = solid(width, height / 2, 0, 0, 255);
    // The second half of memory is the top of the picture; here it is overwritten with blue.
    std::copy(blue.begin(), blue.end(), frame.begin() + frame.size() / 2);
    Rgb24ToYuv converter(width, height);
    converter.process(frame.data(), int(frame.size()));
    const std::uint8_t* y = converter.output();
    EXPECT_EQ(y[0], 40);                           // top row: blue
    EXPECT_EQ(y[(height - 1) * width], 81);        // bottom row: red
    // Index width * height = 32 is the first Cb sample, in the top chroma row; with 4 chroma
    // samples per row, index +4 is the bottom chroma row.
    EXPECT_EQ(y[width * height], 239);             // top Cb: blue
    EXPECT_EQ(y[width * height + width / 2], 90);  // bottom Cb: red
}

// The full frame size and sizes whose rows end in a part narrower than the wide steps.
TEST(Rgb24ToYuv, EveryBlockFollowsTheFormula) {
    // 2x2 is the smallest frame, a single chroma block.
    for (auto size : {std::pair{640, 480}, {70, 6}, {34, 2}, {2, 2}}) {
        const auto [width, height] = size;
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        std::vector<std::uint8_t> frame(size_t(width) * height * 3);
        // A fixed seed keeps the random frame the same on every run.
        std::mt19937 random(7);
        for (auto& byte : frame)
            byte = std::uint8_t(random());
        Rgb24ToYuv converter(width, height);
        converter.process(frame.data(), int(frame.size()));
        ASSERT_EQ(converter.outputSize(), width * height * 3 / 2);
        const std::uint8_t* y = converter.output();
        const std::uint8_t* u = y + width * height;
        const std::uint8_t* v = u + width * height / 4;
        // Maps a top-down row number to its bottom-up position in memory.
        auto pixel = [&, width = width, height = height](int x, int row) {
            return &frame[size_t(height - 1 - row) * width * 3 + size_t(x) * 3];
        };
        for (int row = 0; row < height; row += 2) {
            for (int x = 0; x < width; x += 2) {
                int sb = 0, sg = 0, sr = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        const std::uint8_t* p = pixel(x + dx, row + dy);
                        ASSERT_EQ(y[(row + dy) * width + x + dx],
                                  ((66 * p[2] + 129 * p[1] + 25 * p[0]) >> 8) + 16);
                        sb += p[0];
                        sg += p[1];
                        sr += p[2];
                    }
                }
                const int i = (row / 2) * (width / 2) + x / 2;
                // The sums cover four pixels, so >> 10 divides by 4 * 256. For solid red, sr =
                // 1020 and Cb = (-38 * 1020 >> 10) + 128 = -38 + 128 = 90.
                ASSERT_EQ(u[i], std::uint8_t(((112 * sb - 74 * sg - 38 * sr) >> 10) + 128));
                ASSERT_EQ(v[i], std::uint8_t(((112 * sr - 94 * sg - 18 * sb) >> 10) + 128));
            }
        }
    }
}

TEST(Rgb24ToYuv, RefusesAShortFrame) {
    Rgb24ToYuv converter(4, 2);
    // 23 bytes, one short of the 24 a 4x2 frame needs.
    const std::vector<std::uint8_t> shortFrame(4 * 3 * 2 - 1, 0);
    converter.process(shortFrame.data(), int(shortFrame.size()));
    EXPECT_EQ(converter.output(), nullptr);
    EXPECT_EQ(converter.outputSize(), 0);
    // A null pointer is refused even when the size is right.
    converter.process(nullptr, 24);
    EXPECT_EQ(converter.output(), nullptr);
}

}  // namespace
