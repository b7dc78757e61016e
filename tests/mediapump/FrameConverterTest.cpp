/*
 * Checks the conversion of BGR or BGRA pictures into fixed-size four-byte output frames,
 * letterboxed or pillarboxed when the aspect differs and optionally flipped between top-down and
 * bottom-up. Each test builds a synthetic half red, half blue picture with picture(), calls Setup
 * with source and output descriptors, then Convert or ConvertInto, and inspects rows with rowIs
 * within a small colour tolerance. The LetterboxResizer cases check the fitted rectangle alone.
 * The last test feeds random bytes through many widths and row paddings to check that no pixel is
 * lost or moved.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "filters/FrameConverter.h"
#include "filters/LetterboxResizer.h"

namespace {

// Byte order matches the pixel layout in memory: blue first, then green, then red.
struct Bgr {
    std::uint8_t b, g, r;
};

constexpr Bgr kRed{0, 0, 255};
constexpr Bgr kBlue{255, 0, 0};

// A top-down picture in |channels| bytes a pixel: the top half red, the bottom half blue,
// rows padded to 4 bytes.
std::vector<std::uint8_t> picture(int width, int height, int channels) {
    // Rounds each row up to a multiple of 4 bytes: 30 pixels of 3 bytes give 90, padded to 92; 64
    // pixels of 3 bytes give 192 with no padding.
    const int stride = ((width * channels) + 3) & ~3;
    std::vector<std::uint8_t> data(size_t(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        // Rows 0 to height / 2 - 1 are red, so a 360-row picture is red in rows 0 to 179 and blue
        // from row 180.
        const Bgr c = y < height / 2 ? kRed : kBlue;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = data.data() + size_t(y) * stride + size_t(x) * channels;
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            // A fourth byte of 255 makes BGRA sources opaque, which the tests then expect in the
            // output's fourth byte.
            if (channels == 4) {
                p[3] = 255;
            }
        }
    }
    return data;
}

// True when every pixel of |row| is within 8 of |c| in each colour byte and, unless checkFourth is
// false, has exactly |fourth| as its fourth byte; output rows are read unpadded, width * 4 bytes
// apart.
bool rowIs(const std::uint8_t* frame, int width, int row, Bgr c, std::uint8_t fourth,
           bool checkFourth = true) {
    const std::uint8_t* p = frame + size_t(row) * width * 4;
    for (int x = 0; x < width; ++x, p += 4) {
        if (std::abs(p[0] - c.b) > 8 || std::abs(p[1] - c.g) > 8 || std::abs(p[2] - c.r) > 8 ||
            (checkFourth && p[3] != fourth)) {
            return false;
        }
    }
    return true;
}

TEST(FrameConverter, LetterboxesAWidePictureWithThirtyBlackRowsEachSide) {
    // 640 x 360 top-down BGR into 320 x 240 bottom-up BGRA: 320 x 180 in rows 30 to 209.
    const int w = 640;
    const int h = 360;
    const auto in = picture(w, h, 3);
    FrameConverter converter;
    // Descriptors hold width, height, bytes per pixel and stride; a stride of 0 is passed for
    // pictures whose rows are padded to 4 bytes, as picture() makes them.
    ASSERT_TRUE(converter.Setup({w, h, 3, 0}, {320, 240, 4, 0}, true));
    unsigned char* out = nullptr;
    long length = 0;
    ASSERT_EQ(converter.Convert(in.data(), long(in.size()), &out, &length), 0);
    // 320 * 240 * 4 = 307200: the whole output frame, bars included.
    ASSERT_EQ(length, 307200);
    const Bgr black{0, 0, 0};
    // Scaling by 320 / 640 gives 320 x 180, leaving (240 - 180) / 2 = 30 black rows at each end,
    // whose fourth byte is 0 rather than 255.
    for (int row = 0; row < 30; ++row) {
        EXPECT_TRUE(rowIs(out, 320, row, black, 0)) << "row " << row;
        EXPECT_TRUE(rowIs(out, 320, 239 - row, black, 0)) << "row " << 239 - row;
    }
    // Bottom-up: the rows first in memory hold the bottom (blue) half of the picture.
    for (int row = 32; row < 118; ++row) {
        // The picture fills rows 30 to 209 with its colour change near row 120; rows 30 and 31,
        // 118 to 121, and 208 and 209 are left unchecked, being where scaling may blend the bars
        // and the two halves.
        EXPECT_TRUE(rowIs(out, 320, row, kBlue, 255)) << "row " << row;
    }
    for (int row = 122; row < 208; ++row) {
        EXPECT_TRUE(rowIs(out, 320, row, kRed, 255)) << "row " << row;
    }
}

TEST(FrameConverter, TopDownSourceOfTheOutputSizeIsDeliveredBottomUp) {
    for (int channels : {3, 4}) {
        const auto in = picture(64, 48, channels);
        FrameConverter converter;
        ASSERT_TRUE(converter.Setup({64, 48, channels, 0}, {64, 48, 4, 0}, true));
        unsigned char* out = nullptr;
        long length = 0;
        ASSERT_EQ(converter.Convert(in.data(), long(in.size()), &out, &length), 0);
        ASSERT_EQ(length, 64 * 48 * 4);
        // The output must be a buffer other than the input, and the input's first red byte must
        // still be 255, so the flip reads the sample and never writes it.
        EXPECT_NE(out, in.data()) << "the caller's sample is never written";
        // Flipping puts the source's bottom (blue) row first in memory and its top (red) row last,
        // for both 3- and 4-byte sources.
        EXPECT_TRUE(rowIs(out, 64, 0, kBlue, 255)) << channels;
        EXPECT_TRUE(rowIs(out, 64, 47, kRed, 255)) << channels;
        EXPECT_EQ(in[0 + 2], 255) << "input unchanged";
    }
}

TEST(FrameConverter, BottomUpBgraOfTheOutputSizePassesUntouched) {
    const auto in = picture(32, 16, 4);
    FrameConverter converter;
    ASSERT_TRUE(converter.Setup({32, 16, 4, 0}, {32, 16, 4, 0}, false));
    unsigned char* out = nullptr;
    long length = 0;
    ASSERT_EQ(converter.Convert(in.data(), long(in.size()), &out, &length), 0);
    // With nothing to flip, resize or widen, Convert hands back the caller's own pointer and
    // length instead of a copy.
    EXPECT_EQ(out, in.data());
    EXPECT_EQ(length, long(in.size()));
}

TEST(FrameConverter, PillarboxesATallPicture) {
    // 240 x 240 into 320 x 240: a 240-wide picture centred, 40 black columns each side.
    const auto in = picture(240, 240, 4);
    FrameConverter converter;
    ASSERT_TRUE(converter.Setup({240, 240, 4, 0}, {320, 240, 4, 0}, false));
    unsigned char* out = nullptr;
    long length = 0;
    ASSERT_EQ(converter.Convert(in.data(), long(in.size()), &out, &length), 0);
    ASSERT_EQ(length, 320 * 240 * 4);
    for (int row : {0, 100, 239}) {
        const std::uint8_t* line = out + size_t(row) * 320 * 4;
        // The 240 picture columns span 40 to 279, so columns 39 and 280 are the innermost black
        // ones on each side and their red byte is 0; column 160 is inside the picture and opaque.
        EXPECT_EQ(line[39 * 4 + 2], 0);
        EXPECT_EQ(line[280 * 4 + 2], 0);
        EXPECT_EQ(line[160 * 4 + 3], 255);
    }
}

// Converting into the caller's buffer gives the same bytes as the converter's own buffer, for
// each kind of source, flipped or not, resized or not; a buffer of the wrong size is refused.
TEST(FrameConverter, ConvertsIntoTheCallersBufferAsIntoItsOwn) {
    struct Case {
        int width, height, channels;
        bool flip;
    };
    // Covers 3- and 4-byte sources with and without flipping at the output size, plus a wider (96)
    // and a narrower (30) source that must be resized into 64 x 48.
    for (const Case c : {Case{64, 48, 3, true}, Case{64, 48, 3, false}, Case{64, 48, 4, true},
                         Case{64, 48, 4, false}, Case{96, 48, 3, true}, Case{96, 48, 4, false},
                         Case{30, 48, 3, false}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.channels
                                        << (c.flip ? " flipped" : ""));
        const auto in = picture(c.width, c.height, c.channels);
        FrameConverter converter;
        ASSERT_TRUE(converter.Setup({c.width, c.height, c.channels, 0}, {64, 48, 4, 0}, c.flip));
        // OutputBytes is the size ConvertInto requires: 64 * 48 * 4 = 12288, whatever the source
        // size.
        ASSERT_EQ(converter.OutputBytes(), 64 * 48 * 4);
        unsigned char* own = nullptr;
        long length = 0;
        ASSERT_EQ(converter.Convert(in.data(), long(in.size()), &own, &length), 0);
        ASSERT_EQ(length, converter.OutputBytes());
        const std::vector<std::uint8_t> expected(own, own + length);

        // Filled with 0x33 so that any byte ConvertInto leaves unwritten would differ from the
        // expected frame.
        std::vector<std::uint8_t> mine(size_t(length), 0x33);
        ASSERT_EQ(converter.ConvertInto(in.data(), long(in.size()), mine.data(), length), 0);
        EXPECT_EQ(mine, expected);
        if (c.width == 64)  // a picture of the output size: its bottom row is blue
            EXPECT_TRUE(rowIs(mine.data(), 64, c.flip ? 0 : 47, kBlue, 255));
        // A destination four bytes short of OutputBytes is refused with -1.
        EXPECT_EQ(converter.ConvertInto(in.data(), long(in.size()), mine.data(), length - 4), -1);
        // One byte short of the last row's pixels (rows are padded to 4 bytes, the last one's
        // padding need not be there).
        const long lastRowPadding = long(in.size()) / c.height - c.width * c.channels;
        EXPECT_EQ(converter.ConvertInto(in.data(), long(in.size()) - lastRowPadding - 1,
                                        mine.data(), length),
                  -1);
    }
    // A converter that was never set up reports 0 output bytes.
    EXPECT_EQ(FrameConverter().OutputBytes(), 0);
}

TEST(FrameConverter, RefusesShortSamplesAndBadDescriptors) {
    FrameConverter converter;
    // Refused in turn: 2 bytes per pixel in the source, 3 bytes per pixel in the output, and a
    // zero width; a valid Setup on the same object still succeeds afterwards.
    EXPECT_FALSE(converter.Setup({64, 48, 2, 0}, {64, 48, 4, 0}, false));
    EXPECT_FALSE(converter.Setup({64, 48, 3, 0}, {64, 48, 3, 0}, false));
    EXPECT_FALSE(converter.Setup({0, 48, 3, 0}, {64, 48, 4, 0}, false));
    ASSERT_TRUE(converter.Setup({64, 48, 3, 0}, {320, 240, 4, 0}, true));
    const auto in = picture(64, 48, 3);
    unsigned char* out = nullptr;
    long length = 0;
    // A sample one byte short of the full source is refused with -1; the same call with the whole
    // sample then succeeds, so a refusal leaves the converter usable.
    EXPECT_EQ(converter.Convert(in.data(), long(in.size()) - 1, &out, &length), -1);
    EXPECT_EQ(converter.Convert(in.data(), long(in.size()), &out, &length), 0);
}

// One row of the letterbox table: the source and output sizes, the rectangle the picture should
// occupy, and the expected keepsAspect().
struct BoxCase {
    int srcWidth, srcHeight, outWidth, outHeight;
    BoxRect expected;
    bool keepsAspect;
};

// Lets gtest print a failing case as its sizes instead of its raw bytes.
void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.srcWidth << "x" << c.srcHeight << " into " << c.outWidth << "x" << c.outHeight;
}

class LetterboxRect : public ::testing::TestWithParam<BoxCase> {};

TEST_P(LetterboxRect, FitsAndCentres) {
    const BoxCase& c = GetParam();
    LetterboxResizer resizer;
    ASSERT_TRUE(resizer.Setup(c.srcWidth, c.srcHeight, c.outWidth, c.outHeight, true, 4));
    const BoxRect r = resizer.targetRect();
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
    EXPECT_EQ(resizer.keepsAspect(), c.keepsAspect);
}

// 1280 x 720 into 640 x 480 halves to 640 x 360 with (480 - 360) / 2 = 60 rows above; 480 x 480
// keeps its size with (640 - 480) / 2 = 80 columns to the left; 1280 x 960 has the output's own
// aspect, fills it whole, and is the only case expecting keepsAspect() false.
INSTANTIATE_TEST_SUITE_P(Cases, LetterboxRect,
                         ::testing::Values(BoxCase{640, 360, 320, 240, {0, 30, 320, 180}, true},
                                           BoxCase{1280, 720, 640, 480, {0, 60, 640, 360}, true},
                                           BoxCase{480, 480, 640, 480, {80, 0, 480, 480}, true},
                                           BoxCase{1280, 960, 640, 480, {0, 0, 640, 480}, false}));

}  // namespace

// Every pixel of a BGR picture of noise reaches the output opaque, in its own place or mirrored
// top to bottom, whatever the width (the vector steps and the rest of a row) and row padding.
TEST(FrameConverter, BgrOfTheOutputSizeKeepsEveryPixel) {
    // A linear congruential step with a fixed seed, so every run sees the same bytes; the top byte
    // of each state is used.
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return std::uint8_t(seed >> 24);
    };
    // Widths 1 to 9 and a few odd ones exercise every remainder after the vector steps; padding 1
    // and 7 give strides that are not multiples of 4, passed explicitly in the descriptor.
    for (int width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 17, 21, 640}) {
        for (int padding : {0, 1, 7}) {
            for (bool flip : {false, true}) {
                const int height = 5;
                const int stride = width * 3 + padding;
                std::vector<std::uint8_t> in(size_t(stride) * height);
                for (auto& byte : in)
                    byte = next();
                FrameConverter converter;
                ASSERT_TRUE(
                    converter.Setup({width, height, 3, stride}, {width, height, 4, 0}, flip));
                unsigned char* out = nullptr;
                long length = 0;
                ASSERT_EQ(converter.Convert(in.data(), long(in.size()), &out, &length), 0);
                ASSERT_EQ(length, long(width) * height * 4);
                for (int y = 0; y < height; ++y) {
                    // Flipped, output row y must come from input row height - 1 - y: with height
                    // 5, output row 0 reads input row 4.
                    const std::uint8_t* row =
                        in.data() + size_t(flip ? height - 1 - y : y) * stride;
                    for (int x = 0; x < width; ++x) {
                        const unsigned char* p = out + (size_t(y) * width + x) * 4;
                        ASSERT_TRUE(p[0] == row[x * 3] && p[1] == row[x * 3 + 1] &&
                                    p[2] == row[x * 3 + 2] && p[3] == 255)
                            << "width " << width << " padding " << padding << " flip " << flip
                            << " at " << x << ", " << y;
                    }
                }
            }
        }
    }
}
