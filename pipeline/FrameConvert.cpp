#include "FrameConvert.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TERNBOX_HAVE_SSSE3_PATH 1
#endif

namespace {

// Four pixels in three 32-bit words, no byte-wise loop: about one cycle a pixel.
void convertScalar(const std::uint8_t* src, std::uint8_t* dst, int pixels) {
    int i = 0;
    for (; i + 4 <= pixels; i += 4, src += 16, dst += 12) {
        std::uint32_t p[4];
        std::memcpy(p, src, 16);
        const std::uint32_t out[3] = {
            (p[0] & 0x00ffffffu) | (p[1] << 24),
            ((p[1] >> 8) & 0x0000ffffu) | (p[2] << 16),
            ((p[2] >> 16) & 0x000000ffu) | (p[3] << 8),
        };
        std::memcpy(dst, out, 12);
    }
    for (; i < pixels; ++i, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

#ifdef TERNBOX_HAVE_SSSE3_PATH
__attribute__((target("ssse3"))) void convertSsse3(const std::uint8_t* src, std::uint8_t* dst,
                                                   int pixels) {
    // Packs the first 12 bytes of each 16-byte block; the last 4 lanes are don't-care.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int i = 0;
    // Each store writes 16 bytes of which 12 are valid; the next store overwrites the rest, so
    // stop early enough that the last full store stays inside the destination.
    for (; i + 16 <= pixels; i += 16, src += 64, dst += 48) {
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(src + 0)), pack);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(src + 16)), pack);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(src + 32)), pack);
        const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(src + 48)), pack);
        // Merge four 12-byte groups into three full 16-byte words.
        _mm_storeu_si128((__m128i*)(dst + 0), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128((__m128i*)(dst + 16),
                         _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128((__m128i*)(dst + 32),
                         _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    convertScalar(src, dst, pixels - i);
}
#endif

#ifdef TERNBOX_HAVE_SSSE3_PATH
__attribute__((target("ssse3"))) void copyAndConvertSsse3(const std::uint8_t* src,
                                                          std::uint8_t* dst32, std::uint8_t* dst24,
                                                          int pixels) {
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int i = 0;
    for (; i + 16 <= pixels; i += 16, src += 64, dst32 += 64, dst24 += 48) {
        const __m128i p0 = _mm_loadu_si128((const __m128i*)(src + 0));
        const __m128i p1 = _mm_loadu_si128((const __m128i*)(src + 16));
        const __m128i p2 = _mm_loadu_si128((const __m128i*)(src + 32));
        const __m128i p3 = _mm_loadu_si128((const __m128i*)(src + 48));
        _mm_storeu_si128((__m128i*)(dst32 + 0), p0);
        _mm_storeu_si128((__m128i*)(dst32 + 16), p1);
        _mm_storeu_si128((__m128i*)(dst32 + 32), p2);
        _mm_storeu_si128((__m128i*)(dst32 + 48), p3);
        const __m128i a = _mm_shuffle_epi8(p0, pack);
        const __m128i b = _mm_shuffle_epi8(p1, pack);
        const __m128i c = _mm_shuffle_epi8(p2, pack);
        const __m128i d = _mm_shuffle_epi8(p3, pack);
        _mm_storeu_si128((__m128i*)(dst24 + 0), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128((__m128i*)(dst24 + 16),
                         _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128((__m128i*)(dst24 + 32),
                         _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    std::memcpy(dst32, src, size_t(pixels - i) * 4);
    convertScalar(src, dst24, pixels - i);
}
#endif

void copyAndConvertScalar(const std::uint8_t* src, std::uint8_t* dst32, std::uint8_t* dst24,
                          int pixels) {
    std::memcpy(dst32, src, size_t(pixels) * 4);
    convertScalar(src, dst24, pixels);
}

using CopyConvertFn = void (*)(const std::uint8_t*, std::uint8_t*, std::uint8_t*, int);

CopyConvertFn pickCopyConvert() {
#ifdef TERNBOX_HAVE_SSSE3_PATH
    if (__builtin_cpu_supports("ssse3"))
        return copyAndConvertSsse3;
#endif
    return copyAndConvertScalar;
}

using ConvertFn = void (*)(const std::uint8_t*, std::uint8_t*, int);

ConvertFn pickConvert() {
#ifdef TERNBOX_HAVE_SSSE3_PATH
    if (__builtin_cpu_supports("ssse3"))
        return convertSsse3;
#endif
    return convertScalar;
}

}  // namespace

void convertBgraToBgr(const std::uint8_t* src, std::uint8_t* dst, int pixels) {
    static const ConvertFn convert = pickConvert();
    if (pixels > 0)
        convert(src, dst, pixels);
}

void copyAndConvertBgraToBgr(const std::uint8_t* src, std::uint8_t* dst32, std::uint8_t* dst24,
                             int pixels) {
    static const CopyConvertFn copyConvert = pickCopyConvert();
    if (pixels > 0)
        copyConvert(src, dst32, dst24, pixels);
}

namespace {

// BT.601 limited range in 8.8 fixed point; the sums stay well inside 32 bits, and plain loops
// over these let the compiler vectorise each row.
inline std::uint8_t lumaOf(int b, int g, int r) {
    return std::uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}

// |b|, |g| and |r| are sums of |n| = 2^shift pixels; the mean is taken inside the rounding.
template <int Shift>
inline std::uint8_t blueDifferenceOf(int b, int g, int r) {
    return std::uint8_t(((-38 * r - 74 * g + 112 * b + (128 << Shift)) >> (8 + Shift)) + 128);
}

template <int Shift>
inline std::uint8_t redDifferenceOf(int b, int g, int r) {
    return std::uint8_t(((112 * r - 94 * g - 18 * b + (128 << Shift)) >> (8 + Shift)) + 128);
}

// Row |y| of the top-down picture in a bottom-up canvas.
inline const std::uint8_t* uprightRow(const std::uint8_t* src, int width, int height, int y) {
    return src + std::size_t(height - 1 - y) * std::size_t(width) * 4;
}

}  // namespace

void convertBgraToYuy2(const std::uint8_t* src, int width, int height, std::uint8_t* dst) {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = uprightRow(src, width, height, y);
        std::uint8_t* out = dst + std::size_t(y) * std::size_t(width) * 2;
        for (int x = 0; x < width; x += 2, in += 8, out += 4) {
            const int b0 = in[0], g0 = in[1], r0 = in[2];
            const int b1 = in[4], g1 = in[5], r1 = in[6];
            out[0] = lumaOf(b0, g0, r0);
            out[1] = blueDifferenceOf<1>(b0 + b1, g0 + g1, r0 + r1);
            out[2] = lumaOf(b1, g1, r1);
            out[3] = redDifferenceOf<1>(b0 + b1, g0 + g1, r0 + r1);
        }
    }
}

void convertBgraToI420(const std::uint8_t* src, int width, int height, std::uint8_t* dst) {
    const std::size_t lumaBytes = std::size_t(width) * std::size_t(height);
    const int chromaWidth = width / 2;
    std::uint8_t* planeU = dst + lumaBytes;
    std::uint8_t* planeV = planeU + lumaBytes / 4;
    for (int y = 0; y < height; y += 2) {
        const std::uint8_t* top = uprightRow(src, width, height, y);
        const std::uint8_t* bottom = uprightRow(src, width, height, y + 1);
        std::uint8_t* lumaTop = dst + std::size_t(y) * std::size_t(width);
        std::uint8_t* lumaBottom = lumaTop + width;
        for (int x = 0; x < width; ++x) {
            lumaTop[x] = lumaOf(top[x * 4], top[x * 4 + 1], top[x * 4 + 2]);
            lumaBottom[x] = lumaOf(bottom[x * 4], bottom[x * 4 + 1], bottom[x * 4 + 2]);
        }
        std::uint8_t* u = planeU + std::size_t(y / 2) * std::size_t(chromaWidth);
        std::uint8_t* v = planeV + std::size_t(y / 2) * std::size_t(chromaWidth);
        for (int x = 0; x < chromaWidth; ++x) {
            const std::uint8_t* a = top + x * 8;
            const std::uint8_t* c = bottom + x * 8;
            const int b = a[0] + a[4] + c[0] + c[4];
            const int g = a[1] + a[5] + c[1] + c[5];
            const int r = a[2] + a[6] + c[2] + c[6];
            u[x] = blueDifferenceOf<2>(b, g, r);
            v[x] = redDifferenceOf<2>(b, g, r);
        }
    }
}

void flipBgraRows(const std::uint8_t* src, int width, int height, std::uint8_t* dst) {
    const std::size_t stride = std::size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + std::size_t(y) * stride, uprightRow(src, width, height, y), stride);
}
