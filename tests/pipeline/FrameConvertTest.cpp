/*
 * Checks the 32-to-24-bit conversions against the plain rule that each output pixel is the first
 * three bytes of its source pixel, with a guard byte after each destination to catch writes past
 * its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "FrameConvert.h"

namespace {

// Every length around the vector widths and every start alignment, against the plain rule.
TEST(FrameConvert, DropsTheFourthByteForAnyLengthAndAlignment) {
    // A fixed seed makes any failing case repeat on the next run.
    std::mt19937 random(7);
    // 200 pixels plus 16 spare bytes leave room for the largest case, offset 15 with 70 pixels
    // (295 bytes).
    std::vector<std::uint8_t> src(4 * 200 + 16);
    for (auto& b : src)
        b = std::uint8_t(random());
    for (int offset = 0; offset < 16; ++offset) {
        for (int pixels = 0; pixels <= 70; ++pixels) {
            // A guard byte after the end catches stores past the destination.
            std::vector<std::uint8_t> dst(size_t(pixels) * 3 + 1 + offset, 0xee);
            // Source and destination share the offset, so both start misaligned alike; zero pixels
            // must store nothing.
            convertBgraToBgr(src.data() + offset, dst.data() + offset, pixels);
            for (int p = 0; p < pixels; ++p) {
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(dst[offset + p * 3 + c], src[offset + p * 4 + c])
                        << "offset " << offset << " pixels " << pixels << " pixel " << p;
            }
            ASSERT_EQ(dst.back(), 0xee) << "wrote past the end, pixels " << pixels;
        }
    }
}

TEST(FrameConvert, CopyAndConvertMatchesCopyThenConvert) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> src(4 * 100);
    for (auto& b : src)
        b = std::uint8_t(random());
    // Counts on both sides of 16 and 32, plus zero, reach each tail length.
    for (int pixels : {0, 1, 15, 16, 17, 33, 100}) {
        std::vector<std::uint8_t> copy(size_t(pixels) * 4 + 1, 0xee),
            packed(size_t(pixels) * 3 + 1, 0xee);
        copyAndConvertBgraToBgr(src.data(), copy.data(), packed.data(), pixels);
        EXPECT_TRUE(std::equal(src.begin(), src.begin() + pixels * 4, copy.begin())) << pixels;
        for (int p = 0; p < pixels; ++p)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(packed[p * 3 + c], src[p * 4 + c]) << pixels;
        EXPECT_EQ(copy.back(), 0xee);
        EXPECT_EQ(packed.back(), 0xee);
    }
}

TEST(FrameConvert, WholeCanvas) {
    std::vector<std::uint8_t> src(640 * 480 * 4), dst(640 * 480 * 3 + 1, 0xee);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = std::uint8_t(i * 31 + (i >> 11));
    convertBgraToBgr(src.data(), dst.data(), 640 * 480);
    for (size_t p = 0; p < 640 * 480; ++p)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(dst[p * 3 + c], src[p * 4 + c]) << p;
    EXPECT_EQ(dst.back(), 0xee);
}

}  // namespace
