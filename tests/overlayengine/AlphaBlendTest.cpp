/*
 * Checks that alphaBlendScalar applies, to every byte, the formula dst = src*a/255 +
 * dst*(255-a)/255 rounded per term, where a is the source pixel's fourth byte. It then checks that
 * alphaBlendSse2 writes exactly the same bytes as the scalar path across start offsets, strides,
 * widths, and every pairing of alpha and channel value. The whole destination buffer is compared,
 * including row padding and a tail, so any byte written outside the rows also shows up as a
 * mismatch.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "AlphaBlend.h"

namespace {

// Divides by 255 with rounding, for products of two bytes. For example, 128 gives (128+0+128)>>8 =
// 1, and 65025 gives (65025+254+128)>>8 = 255.
unsigned div255(unsigned v) {
    return (v + (v >> 8) + 128) >> 8;
}

// Random source pixels with runs of opaque, clear and all-zero pixels so that every SSE2 branch
// (copy, skip, formula) and the mixed groups are met.
std::vector<std::uint8_t> randomSource(std::mt19937& rng, size_t bytes) {
    // Every third 4-pixel group is uniform, cycling through opaque, clear and formula kinds. Other
    // pixels pick a kind at random, where 0 is opaque, 1 is clear and the rest have random alpha.
    // Half of the kind-2 pixels are zeroed entirely, and any trailing bytes short of a pixel stay
    // zero.
    std::vector<std::uint8_t> v(bytes);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> kind(0, 5);
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        const int k = (i / 16) % 3 == 0 ? (i / 48) % 3 : kind(rng);
        for (int c = 0; c < 3; ++c)
            v[i + c] = std::uint8_t(byte(rng));
        v[i + 3] = k == 0 ? 255 : k == 1 ? 0 : std::uint8_t(byte(rng));
        if (k == 2 && (i / 4) % 2 == 0)
            v[i] = v[i + 1] = v[i + 2] = v[i + 3] = 0;
    }
    return v;
}

}  // namespace

// A width of 33 is not a multiple of four pixels, so any grouped path would also have a remainder
// to handle. The destination starts as random bytes.
TEST(AlphaBlend, ScalarFollowsTheFormulaOnEveryByte) {
    std::mt19937 rng(7);
    const int width = 33, height = 3;
    auto src = randomSource(rng, width * height * 4);
    std::vector<std::uint8_t> dst(src.size());
    for (auto& b : dst)
        b = std::uint8_t(rng());
    const auto before = dst;
    alphaBlendScalar(dst.data(), width * 4, src.data(), width * 4, width, height);
    for (size_t p = 0; p < src.size(); p += 4) {
        const unsigned a = src[p + 3];
        for (int c = 0; c < 4; ++c) {
            // The sum is truncated to a byte before the compare. The alpha byte is blended by the
            // same formula as the colour bytes.
            const unsigned expected =
                std::uint8_t(div255(src[p + c] * a) + div255(before[p + c] * (255 - a)));
            ASSERT_EQ(dst[p + c], expected) << "byte " << p + c;
        }
    }
}

TEST(AlphaBlend, Sse2GivesTheScalarBytesAtEveryAlignment) {
    std::mt19937 rng(42);
    // Every destination start offset within 16 bytes and several source offsets are tried, with
    // widths below, at and around multiples of 4 pixels.
    for (int dstOffset = 0; dstOffset < 16; ++dstOffset) {
        for (int srcOffset = 0; srcOffset < 16; srcOffset += 3) {
            for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 16, 31, 64, 67}) {
                const int height = 3;
                // Row padding of 4*(width%3) bytes on the destination and 8 bytes on the source
                // makes the rows start at varying alignments.
                const int dstStride = width * 4 + 4 * (width % 3);
                const int srcStride = width * 4 + 8;
                auto src = randomSource(rng, size_t(srcStride * height + srcOffset));
                // An extra 16 random bytes after the last row must come out the same from both
                // paths.
                std::vector<std::uint8_t> dstScalar(size_t(dstStride * height + dstOffset) + 16);
                for (auto& b : dstScalar)
                    b = std::uint8_t(rng());
                auto dstSse2 = dstScalar;
                alphaBlendScalar(dstScalar.data() + dstOffset, dstStride, src.data() + srcOffset,
                                 srcStride, width, height);
                alphaBlendSse2(dstSse2.data() + dstOffset, dstStride, src.data() + srcOffset,
                               srcStride, width, height);
                ASSERT_EQ(dstScalar, dstSse2) << "dst offset " << dstOffset << ", src offset "
                                              << srcOffset << ", width " << width;
            }
        }
    }
}

TEST(AlphaBlend, EveryAlphaAndColourPairAgreesBetweenPaths) {
    // All 256 alphas against all 256 source and destination values, four pixels at a time.
    std::vector<std::uint8_t> src, dst;
    // 256 alphas times 256 values give 65536 pixels, blended as a single row.
    for (int a = 0; a < 256; ++a)
        for (int v = 0; v < 256; ++v) {
            src.insert(src.end(), {std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t(v / 2),
                                   std::uint8_t(a)});
            dst.insert(dst.end(),
                       {std::uint8_t(255 - v), std::uint8_t(v), std::uint8_t(a), std::uint8_t(v)});
        }
    auto dstSse2 = dst;
    const int width = int(src.size() / 4);
    alphaBlendScalar(dst.data(), width * 4, src.data(), width * 4, width, 1);
    alphaBlendSse2(dstSse2.data(), width * 4, src.data(), width * 4, width, 1);
    EXPECT_EQ(dst, dstSse2);
}
