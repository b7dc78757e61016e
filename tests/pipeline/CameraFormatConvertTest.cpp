// The camera formats offered to readers outside TernBox, checked against libswscale.
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "FrameConvert.h"

namespace {

// Every canvas is 640 x 480 BGRA, four bytes per pixel with no row padding.
constexpr int Width = 640;
constexpr int Height = 480;

enum class Picture { Gradient, Bands, Noise };

// A bottom-up canvas; the fourth byte is noise so that nothing may depend on it.
std::vector<std::uint8_t> makeCanvas(Picture picture) {
    // Six colours laid out in tiles of 16 rows by 64 columns; the tile edges fall on the chroma
    // block edges that the flat-block test skips.
    static const std::uint8_t bands[6][3] = {{0, 0, 255},     {0, 255, 0}, {255, 0, 0},
                                             {255, 255, 255}, {0, 0, 0},   {128, 64, 200}};
    // A fixed seed makes the noise, and so any failure, the same on every run.
    std::mt19937 random(42);
    std::vector<std::uint8_t> canvas(std::size_t(Width) * Height * 4);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            std::uint8_t* p = &canvas[(std::size_t(y) * Width + x) * 4];
            switch (picture) {
                case Picture::Gradient:
                    p[0] = std::uint8_t(x * 255 / Width);
                    p[1] = std::uint8_t(y * 255 / Height);
                    p[2] = std::uint8_t((x + y) * 255 / (Width + Height));
                    break;
                case Picture::Bands: {
                    // Pixel (x, y) takes colour (y / 16 + x / 64) % 6: at x 100, y 40 that is (2 +
                    // 1) % 6 = 3, white.
                    const std::uint8_t* c = bands[(y / 16 + x / 64) % 6];
                    p[0] = c[0], p[1] = c[1], p[2] = c[2];
                    break;
                }
                case Picture::Noise:
                    p[0] = std::uint8_t(random()), p[1] = std::uint8_t(random());
                    p[2] = std::uint8_t(random());
                    break;
            }
            // The fourth byte draws from the same generator as the noise picture's colours, so it
            // is random for every picture.
            p[3] = std::uint8_t(random());
        }
    }
    return canvas;
}

// libswscale's conversion of the upright picture (a negative stride reads the canvas
// bottom-up) into |format|, planes contiguous.
std::vector<std::uint8_t> swscaleReference(const std::vector<std::uint8_t>& canvas,
                                           AVPixelFormat format) {
    // BGR0 makes libswscale ignore the fourth byte of each source pixel.
    SwsContext* context = sws_getContext(Width, Height, AV_PIX_FMT_BGR0, Width, Height, format,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
    EXPECT_NE(context, nullptr);
    // The source pointer starts at the canvas's last row and the negative stride steps upward, so
    // libswscale reads the bottom-up canvas as an upright picture.
    const std::uint8_t* src[1] = {canvas.data() + std::size_t(Height - 1) * Width * 4};
    const int srcStride[1] = {-Width * 4};
    // Three bytes per pixel fits the largest output, the three full planes of YUV444P; packed YUYV
    // needs only two.
    std::vector<std::uint8_t> out(std::size_t(Width) * Height * 3);
    std::uint8_t* dst[3] = {out.data(), nullptr, nullptr};
    // The defaults describe packed YUYV: one plane, two bytes per pixel per row.
    int dstStride[3] = {Width * 2, 0, 0};
    if (format == AV_PIX_FMT_YUV444P) {
        // Three full-size planes back to back, each 640 bytes per row.
        dst[1] = out.data() + Width * Height, dst[2] = dst[1] + Width * Height;
        dstStride[0] = dstStride[1] = dstStride[2] = Width;
    } else if (format == AV_PIX_FMT_YUV420P) {
        // The U and V planes are each a quarter of the luma plane, at half its width.
        dst[1] = out.data() + Width * Height, dst[2] = dst[1] + Width * Height / 4;
        dstStride[0] = Width, dstStride[1] = dstStride[2] = Width / 2;
    }
    sws_scale(context, src, srcStride, 0, Height, dst, dstStride);
    sws_freeContext(context);
    return out;
}

// Labels failures and instantiated tests; any picture other than Gradient or Bands is named noise.
const char* nameOf(Picture picture) {
    return picture == Picture::Gradient ? "gradient"
           : picture == Picture::Bands  ? "bands"
                                        : "noise";
}

class CameraFormatConvert : public ::testing::TestWithParam<Picture> {};

TEST_P(CameraFormatConvert, Yuy2MatchesSwscaleWithinOne) {
    const auto canvas = makeCanvas(GetParam());
    const auto reference = swscaleReference(canvas, AV_PIX_FMT_YUYV422);
    // One byte past the YUY2 picture is filled with 0xee to catch writes beyond its end.
    std::vector<std::uint8_t> mine(std::size_t(Width) * Height * 2 + 1, 0xee);
    convertBgraToYuy2(canvas.data(), Width, Height, mine.data());
    // The loop stops before that sentinel byte; each byte may differ from libswscale's by one.
    for (std::size_t i = 0; i < mine.size() - 1; ++i)
        ASSERT_LE(std::abs(int(mine[i]) - int(reference[i])), 1)
            << nameOf(GetParam()) << " byte " << i << " (row " << i / (Width * 2) << ")";
    EXPECT_EQ(mine.back(), 0xee) << "wrote past the picture";
}

// libswscale filters 4:2:0 chroma vertically with its own taps, so the chroma planes are
// held against its full-resolution chroma averaged over each 2 x 2 block.
TEST_P(CameraFormatConvert, I420MatchesSwscaleWithinOne) {
    const auto canvas = makeCanvas(GetParam());
    const auto full = swscaleReference(canvas, AV_PIX_FMT_YUV444P);
    std::vector<std::uint8_t> mine(std::size_t(Width) * Height * 3 / 2 + 1, 0xee);
    convertBgraToI420(canvas.data(), Width, Height, mine.data());
    for (int i = 0; i < Width * Height; ++i)
        ASSERT_LE(std::abs(int(mine[i]) - int(full[i])), 1) << nameOf(GetParam()) << " Y " << i;
    for (int plane = 1; plane <= 2; ++plane) {
        // Our U plane follows the 640 * 480 luma bytes, and our V plane starts a quarter of that
        // further on.
        const std::uint8_t* ours = mine.data() + Width * Height + (plane - 1) * Width * Height / 4;
        // The 4:4:4 reference holds full-resolution U one picture size in and V two picture sizes
        // in.
        const std::uint8_t* theirs = full.data() + plane * Width * Height;
        for (int y = 0; y < Height / 2; ++y) {
            for (int x = 0; x < Width / 2; ++x) {
                // The sum of the four reference samples in the 2 x 2 block under chroma sample (x,
                // y).
                const int sum = theirs[2 * y * Width + 2 * x] + theirs[2 * y * Width + 2 * x + 1] +
                                theirs[(2 * y + 1) * Width + 2 * x] +
                                theirs[(2 * y + 1) * Width + 2 * x + 1];
                // Comparing 4 * ours with the sum keeps the check in integers: a difference of one
                // in the mean is 4 in the sum, and the extra 2 allows for rounding that mean.
                ASSERT_LE(std::abs(4 * int(ours[y * Width / 2 + x]) - sum), 4 + 2)
                    << nameOf(GetParam()) << (plane == 1 ? " U" : " V") << " at " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(mine.back(), 0xee) << "wrote past the picture";
}

// The vector code gives the plain loops' bytes exactly, for widths with and without a remainder
// past its steps, and writes nothing past the picture.
TEST_P(CameraFormatConvert, FastConversionsMatchThePlainLoopsByteForByte) {
    const auto canvas = makeCanvas(GetParam());
    struct Format {
        const char* name;
        void (*convert)(const std::uint8_t*, int, int, std::uint8_t*, ConvertPath);
        int bytesPerTwoPixels;  // per two pixels of every two rows, over both rows
    };
    const Format formats[] = {{"I420", convertBgraToI420, 6},
                              {"NV12", convertBgraToNv12, 6},
                              {"YUY2", convertBgraToYuy2, 8}};
    // The widths run from the full canvas width down to 2, a single pair of columns.
    for (const int width : {640, 66, 2}) {
        // The canvas's first rows, read as a narrower picture.
        const int height = 6;
        for (const Format& format : formats) {
            // For width 66 and height 6 the I420 and NV12 pictures are 33 * 3 * 6 = 594 bytes, and
            // YUY2 is 33 * 3 * 8 = 792.
            const std::size_t bytes =
                std::size_t(width / 2) * (height / 2) * format.bytesPerTwoPixels;
            // Both outputs carry 32 sentinel bytes past the picture, and the whole vectors are
            // compared, sentinels included.
            std::vector<std::uint8_t> fast(bytes + 32, 0xee), plain(bytes + 32, 0xee);
            // ConvertPath::Best and ConvertPath::Plain run on the same input, and Best must give
            // Plain's bytes exactly.
            format.convert(canvas.data(), width, height, fast.data(), ConvertPath::Best);
            format.convert(canvas.data(), width, height, plain.data(), ConvertPath::Plain);
            ASSERT_EQ(fast, plain)
                << nameOf(GetParam()) << " width " << width << " " << format.name;
            EXPECT_EQ(fast[bytes], 0xee) << "wrote past the picture";
        }
    }
}

// NV12 carries the same samples as I420, its chroma planes interleaved.
TEST_P(CameraFormatConvert, Nv12HoldsTheI420SamplesInterleaved) {
    const auto canvas = makeCanvas(GetParam());
    const std::size_t luma = std::size_t(Width) * Height;
    std::vector<std::uint8_t> i420(luma * 3 / 2);
    std::vector<std::uint8_t> nv12(luma * 3 / 2 + 1, 0xee);
    convertBgraToI420(canvas.data(), Width, Height, i420.data());
    convertBgraToNv12(canvas.data(), Width, Height, nv12.data());
    // The luma planes, the first 640 * 480 bytes, must be identical.
    ASSERT_EQ(0, std::memcmp(i420.data(), nv12.data(), luma)) << "Y planes differ";
    for (std::size_t i = 0; i < luma / 4; ++i) {
        // After the luma, NV12 holds U at even offsets and V at odd ones; the i-th pair takes the
        // i-th sample of I420's U and V planes.
        ASSERT_EQ(nv12[luma + 2 * i], i420[luma + i]) << "U " << i;
        ASSERT_EQ(nv12[luma + 2 * i + 1], i420[luma + luma / 4 + i]) << "V " << i;
    }
    EXPECT_EQ(nv12.back(), 0xee) << "wrote past the picture";
}

// Where libswscale and the 2 x 2 mean agree by construction (flat blocks aligned to 16 rows),
// its own 4:2:0 bytes are matched directly.
TEST(CameraFormatConvertBands, I420MatchesSwscaleBytesOnFlatBlocks) {
    const auto canvas = makeCanvas(Picture::Bands);
    const auto reference = swscaleReference(canvas, AV_PIX_FMT_YUV420P);
    std::vector<std::uint8_t> mine(std::size_t(Width) * Height * 3 / 2);
    convertBgraToI420(canvas.data(), Width, Height, mine.data());
    int compared = 0;
    for (int plane = 0; plane < 2; ++plane) {
        const int offset = Width * Height + plane * Width * Height / 4;
        for (int y = 0; y < Height / 2; ++y) {
            // Chroma rows next to a band edge mix two colours in libswscale's taps.
            if (y % 8 == 0 || y % 8 == 7)
                continue;
            for (int x = 0; x < Width / 2; ++x) {
                // Tiles are 64 pixels wide, which is 32 chroma samples, so the first and last
                // column of each tile are left out in the same way.
                if (x % 32 == 0 || x % 32 == 31)
                    continue;
                const int i = offset + y * Width / 2 + x;
                ASSERT_LE(std::abs(int(mine[i]) - int(reference[i])), 1)
                    << "chroma " << x << "," << y;
                ++compared;
            }
        }
    }
    // Per plane, 180 rows by 300 columns are kept, so 108000 samples are compared in all; the
    // bound of 76800 catches skips that leave too few.
    EXPECT_GT(compared, Width * Height / 4);
}

// Every picture runs each parameterised test, named by nameOf so that failures read as gradient,
// bands or noise.
INSTANTIATE_TEST_SUITE_P(Pictures, CameraFormatConvert,
                         ::testing::Values(Picture::Gradient, Picture::Bands, Picture::Noise),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// The pure colours readers are tested with, by the BT.601 limited-range rule.
TEST(CameraFormatConvertColours, KnownColoursGiveTheirYuvValues) {
    struct Case {
        std::uint8_t b, g, r;
        int y, u, v;
    };
    // Each row gives B, G, R, then the expected Y, U, V; black and white take the limits 16 and
    // 235 with neutral chroma 128.
    const Case cases[] = {{0, 0, 0, 16, 128, 128},
                          {255, 255, 255, 235, 128, 128},
                          {0, 0, 255, 82, 90, 240},
                          {0, 255, 0, 145, 54, 34},
                          {255, 0, 0, 41, 240, 110}};
    for (const Case& c : cases) {
        // The canvas is flat, so every pixel and every 2 x 2 block gives the same values, and the
        // first samples stand for the whole picture.
        std::vector<std::uint8_t> canvas(std::size_t(Width) * Height * 4);
        for (std::size_t i = 0; i < canvas.size(); i += 4)
            canvas[i] = c.b, canvas[i + 1] = c.g, canvas[i + 2] = c.r;
        std::vector<std::uint8_t> yuy2(std::size_t(Width) * Height * 2);
        std::vector<std::uint8_t> i420(std::size_t(Width) * Height * 3 / 2);
        convertBgraToYuy2(canvas.data(), Width, Height, yuy2.data());
        convertBgraToI420(canvas.data(), Width, Height, i420.data());
        EXPECT_NEAR(yuy2[0], c.y, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        // YUY2 packs Y0 U Y1 V, so bytes 1 and 3 are the first pixel pair's U and V.
        EXPECT_NEAR(yuy2[1], c.u, 1);
        EXPECT_NEAR(yuy2[3], c.v, 1);
        // I420 must agree exactly with YUY2: its U plane starts at 640 * 480 and its V plane at
        // 5/4 of that.
        EXPECT_EQ(i420[0], yuy2[0]);
        EXPECT_EQ(i420[Width * Height], yuy2[1]);
        EXPECT_EQ(i420[Width * Height * 5 / 4], yuy2[3]);
    }
}

TEST(CameraFormatConvertFlip, RowsTurnTopDown) {
    const auto canvas = makeCanvas(Picture::Noise);
    std::vector<std::uint8_t> upright(canvas.size());
    // Row y of the output must be row 479 - y of the canvas; four rows are checked, both ends and
    // the middle.
    flipBgraRows(canvas.data(), Width, Height, upright.data());
    for (int y : {0, 1, Height / 2, Height - 1})
        EXPECT_EQ(0,
                  std::memcmp(upright.data() + std::size_t(y) * Width * 4,
                              canvas.data() + std::size_t(Height - 1 - y) * Width * 4, Width * 4))
            << "row " << y;
}

}  // namespace
