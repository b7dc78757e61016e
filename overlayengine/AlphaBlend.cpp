/*
 * Blends 4-byte pixels with straight alpha in byte 3, row by row, with separate source and
 * destination strides. The scalar path blends one pixel at a time. The SSE2 path first blends
 * single pixels until the destination is 16-byte aligned. It then works on groups of four pixels:
 * sixteen clear pixels are skipped together, a fully clear group is left alone, a fully opaque
 * group is stored as is, and any other group is blended in 16-bit lanes. The last pixels are done
 * by the scalar code. alphaBlend always calls alphaBlendSse2, which uses the scalar loop when SSE2
 * is not compiled in.
 */
#include "AlphaBlend.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Rounded division by 255 for v from 0 to 255 * 255. Example: v = 32385 (127 * 255) gives 32385 +
// 126 + 128 = 32639, and 32639 >> 8 = 127. For every k up to 255, div255(255 * k) is exactly k.
inline unsigned div255(unsigned v) {
    return (v + (v >> 8) + 128) >> 8;
}

// Worked example with a = 128, s = 200, d = 100: div255(25600) = 100 and div255(12700) = 50, so
// the result is 150. Because the two terms are at most a and 255 - a, their sum never goes above
// 255.
inline void blendPixel(std::uint8_t* d, const std::uint8_t* s) {
    const unsigned a = s[3];
    if (a == 255) {
        std::memcpy(d, s, 4);
        return;
    }
    if (a == 0)
        return;  // covers the all-zero source pixel too: the formula keeps d
    const unsigned na = 255 - a;
    for (int c = 0; c < 4; ++c)
        d[c] = std::uint8_t(div255(s[c] * a) + div255(d[c] * na));
}

void blendRowScalar(std::uint8_t* d, const std::uint8_t* s, int width) {
    for (int x = 0; x < width; ++x)
        blendPixel(d + x * 4, s + x * 4);
}

#if defined(__SSE2__)
// div255 on eight 16-bit lanes; v + (v >> 8) + 128 stays below 65536 for v <= 255 * 255.
inline __m128i div255x8(__m128i v) {
    const __m128i half = _mm_set1_epi16(128);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), half), 8);
}

// Blends two pixels held in the low bytes of 16-bit lanes.
inline __m128i blendTwo(__m128i s, __m128i d) {
    // Shuffle mask 0xFF copies 16-bit lane 3, the alpha, into all four lanes of the first pixel;
    // the next line does the same for the second pixel.
    __m128i a = _mm_shufflelo_epi16(s, 0xFF);
    a = _mm_shufflehi_epi16(a, 0xFF);
    const __m128i na = _mm_sub_epi16(_mm_set1_epi16(255), a);
    // Each product is at most 65025, so it fits a 16-bit lane exactly. The sum is at most 255, so
    // packus later never saturates.
    return _mm_add_epi16(div255x8(_mm_mullo_epi16(s, a)), div255x8(_mm_mullo_epi16(d, na)));
}

void blendRowSse2(std::uint8_t* d, const std::uint8_t* s, int width) {
    int x = 0;
    // Blends single pixels until d is 16-byte aligned, so the aligned load and store below can be
    // used. Example: a row starting 8 bytes past alignment takes two scalar pixels first. A d that
    // is not 4-byte aligned never reaches alignment, so the whole row ends up in the scalar tail.
    while (x < width && (reinterpret_cast<std::uintptr_t>(d + x * 4) & 15) != 0) {
        blendPixel(d + x * 4, s + x * 4);
        ++x;
    }
    const __m128i zero = _mm_setzero_si128();
    // Selects byte 3 of each little-endian 32-bit pixel, which is the alpha.
    const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
    for (; x + 4 <= width; x += 4) {
        // Pendants are mostly clear: skip sixteen clear pixels at a time.
        while (x + 16 <= width) {
            const auto* sp = reinterpret_cast<const __m128i*>(s + x * 4);
            const __m128i any =
                _mm_or_si128(_mm_or_si128(_mm_loadu_si128(sp), _mm_loadu_si128(sp + 1)),
                             _mm_or_si128(_mm_loadu_si128(sp + 2), _mm_loadu_si128(sp + 3)));
            // The OR of 16 pixels has a zero alpha in all four lanes only when every one of the 16
            // alphas is zero. Any nonzero alpha ends the skip, and blending goes on one group at a
            // time.
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(any, alphaMask), zero)) != 0xFFFF)
                break;
            x += 16;
        }
        // The skip can leave fewer than four pixels; those are done by the scalar tail.
        if (x + 4 > width)
            break;
        __m128i* dp = reinterpret_cast<__m128i*>(d + x * 4);
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4));
        const __m128i alphas = _mm_and_si128(sv, alphaMask);
        // All four alphas zero: the destination stays as it is, the same as the scalar a == 0
        // case.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, zero)) == 0xFFFF)
            continue;
        // All four alphas 255: the source is copied, the same as the scalar memcpy case.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, alphaMask)) == 0xFFFF) {
            _mm_store_si128(dp, sv);
            continue;
        }
        const __m128i dv = _mm_load_si128(dp);
        // Widening with zero puts pixels 0 and 1 in lo and pixels 2 and 3 in hi, one byte per
        // 16-bit lane.
        const __m128i lo = blendTwo(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
        const __m128i hi = blendTwo(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
        _mm_store_si128(dp, _mm_packus_epi16(lo, hi));
    }
    // Blends the remaining 0 to 3 pixels, or the whole row when d never became aligned.
    blendRowScalar(d + x * 4, s + x * 4, width - x);
}
#endif

}  // namespace

// Null pointers, or a width or height of zero or less, leave dst unchanged. Row offsets are
// computed in ptrdiff_t so that y * stride cannot overflow int.
void alphaBlendScalar(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride,
                      int width, int height) {
    if (!dst || !src || width <= 0 || height <= 0)
        return;
    for (int y = 0; y < height; ++y)
        blendRowScalar(dst + std::ptrdiff_t(y) * dstStride, src + std::ptrdiff_t(y) * srcStride,
                       width);
}

void alphaBlendSse2(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride,
                    int width, int height) {
#if defined(__SSE2__)
    if (!dst || !src || width <= 0 || height <= 0)
        return;
    for (int y = 0; y < height; ++y)
        blendRowSse2(dst + std::ptrdiff_t(y) * dstStride, src + std::ptrdiff_t(y) * srcStride,
                     width);
#else
    alphaBlendScalar(dst, dstStride, src, srcStride, width, height);
#endif
}

void alphaBlend(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int width,
                int height) {
    alphaBlendSse2(dst, dstStride, src, srcStride, width, height);
}
