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

namespace {

// One pair of upright rows in 4:2:0, pixels |first| to |width| (both even): luma of both rows,
// chroma of each 2 x 2 block at every |chromaStep|-th byte of |u| and |v|.
void convertRowPair420Plain(const std::uint8_t* top, const std::uint8_t* bottom,
                            std::uint8_t* lumaTop, std::uint8_t* lumaBottom, std::uint8_t* u,
                            std::uint8_t* v, int chromaStep, int first, int width) {
    for (int x = first; x < width; ++x) {
        lumaTop[x] = lumaOf(top[x * 4], top[x * 4 + 1], top[x * 4 + 2]);
        lumaBottom[x] = lumaOf(bottom[x * 4], bottom[x * 4 + 1], bottom[x * 4 + 2]);
    }
    for (int x = first / 2; x < width / 2; ++x) {
        const std::uint8_t* a = top + x * 8;
        const std::uint8_t* c = bottom + x * 8;
        const int b = a[0] + a[4] + c[0] + c[4];
        const int g = a[1] + a[5] + c[1] + c[5];
        const int r = a[2] + a[6] + c[2] + c[6];
        u[x * chromaStep] = blueDifferenceOf<2>(b, g, r);
        v[x * chromaStep] = redDifferenceOf<2>(b, g, r);
    }
}

#ifdef TERNBOX_HAVE_SSSE3_PATH
// The same sums as lumaOf and blueDifferenceOf / redDifferenceOf, 32 pixels at a time: the
// pixels widened to 16 bits, weighted by madd (coefficients b, g, r, 0) and added in pairs by
// hadd. The packs work within 128-bit lanes; a final permutation puts the lanes in order.
__attribute__((target("avx2"))) inline __m256i weighted(__m256i pixels16, __m256i pixels16b,
                                                        __m256i weights) {
    return _mm256_hadd_epi32(_mm256_madd_epi16(pixels16, weights),
                             _mm256_madd_epi16(pixels16b, weights));
}

// Y of 8 pixels (32 bytes) as 32-bit values, pixels 0-3 in the low lane and 4-7 in the high.
__attribute__((target("avx2"))) inline __m256i luma8(const std::uint8_t* p, __m256i weights) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i sum =
        weighted(_mm256_unpacklo_epi8(v, zero), _mm256_unpackhi_epi8(v, zero), weights);
    return _mm256_add_epi32(_mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(128)), 8),
                            _mm256_set1_epi32(16));
}

// 32 luma bytes in picture order from four groups of 8 pixels.
__attribute__((target("avx2"))) inline void storeLuma32(const std::uint8_t* row, std::uint8_t* out,
                                                        __m256i weights) {
    const __m256i a = luma8(row, weights), b = luma8(row + 32, weights);
    const __m256i c = luma8(row + 64, weights), d = luma8(row + 96, weights);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out),
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

// Weighted sums of the 2 x 2 blocks of 16 pixels (columns summed over both rows first):
// blocks 0, 1, 4, 5 in the low lane and 2, 3, 6, 7 in the high.
__attribute__((target("avx2"))) inline __m256i blocks8(const std::uint8_t* top,
                                                       const std::uint8_t* bottom,
                                                       __m256i weights) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i columns[2];
    for (int half = 0; half < 2; ++half) {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + half * 32));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + half * 32));
        const __m256i low =
            _mm256_add_epi16(_mm256_unpacklo_epi8(t, zero), _mm256_unpacklo_epi8(b, zero));
        const __m256i high =
            _mm256_add_epi16(_mm256_unpackhi_epi8(t, zero), _mm256_unpackhi_epi8(b, zero));
        columns[half] = weighted(low, high, weights);
    }
    return _mm256_hadd_epi32(columns[0], columns[1]);
}

// The mean of four pixels' weighted sums as a chroma value: ((sum + 512) >> 10) + 128.
__attribute__((target("avx2"))) inline __m256i chromaOfBlocks(__m256i sum) {
    return _mm256_add_epi32(
        _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(128 << 2)), 10),
        _mm256_set1_epi32(128));
}

// 16 chroma bytes in picture order for 32 pixels.
__attribute__((target("avx2"))) inline __m128i chroma16(const std::uint8_t* top,
                                                        const std::uint8_t* bottom,
                                                        __m256i weights) {
    const __m256i first = chromaOfBlocks(blocks8(top, bottom, weights));
    const __m256i second = chromaOfBlocks(blocks8(top + 64, bottom + 64, weights));
    const __m256i words = _mm256_permutevar8x32_epi32(_mm256_packs_epi32(first, second),
                                                      _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const __m256i bytes = _mm256_packus_epi16(words, words);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08));
}

__attribute__((target("avx2"))) void convertRowPair420Avx2(
    const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* lumaTop,
    std::uint8_t* lumaBottom, std::uint8_t* u, std::uint8_t* v, int chromaStep, int, int width) {
    const __m256i lumaWeights = _mm256_set1_epi64x(0x0000004200810019LL);  // 25, 129, 66, 0
    const __m256i blueWeights = _mm256_set1_epi64x(0x0000ffdaffb60070LL);  // 112, -74, -38, 0
    const __m256i redWeights = _mm256_set1_epi64x(0x00000070ffa2ffeeLL);   // -18, -94, 112, 0
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        storeLuma32(top + x * 4, lumaTop + x, lumaWeights);
        storeLuma32(bottom + x * 4, lumaBottom + x, lumaWeights);
        const __m128i blue = chroma16(top + x * 4, bottom + x * 4, blueWeights);
        const __m128i red = chroma16(top + x * 4, bottom + x * 4, redWeights);
        const int c = x / 2;
        if (chromaStep == 1) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(u + c), blue);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(v + c), red);
        } else {
            // NV12: U and V pairs from u on.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(u + c * 2), _mm_unpacklo_epi8(blue, red));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(u + c * 2 + 16),
                             _mm_unpackhi_epi8(blue, red));
        }
    }
    convertRowPair420Plain(top, bottom, lumaTop, lumaBottom, u, v, chromaStep, x, width);
}
#endif

// One upright row in YUY2, pixels |first| to |width| (both even).
void convertRowYuy2Plain(const std::uint8_t* in, std::uint8_t* out, int first, int width) {
    for (int x = first; x < width; x += 2) {
        const std::uint8_t* p = in + x * 4;
        std::uint8_t* o = out + x * 2;
        const int b0 = p[0], g0 = p[1], r0 = p[2];
        const int b1 = p[4], g1 = p[5], r1 = p[6];
        o[0] = lumaOf(b0, g0, r0);
        o[1] = blueDifferenceOf<1>(b0 + b1, g0 + g1, r0 + r1);
        o[2] = lumaOf(b1, g1, r1);
        o[3] = redDifferenceOf<1>(b0 + b1, g0 + g1, r0 + r1);
    }
}

#ifdef TERNBOX_HAVE_SSSE3_PATH
// Weighted sums of the pixel pairs of 16 pixels: pairs 0, 1, 4, 5 in the low lane and 2, 3, 6, 7
// in the high, each the mean of two pixels as ((sum + 256) >> 9) + 128.
__attribute__((target("avx2"))) inline __m256i pairChroma8(const std::uint8_t* p, __m256i weights) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i pixels[2];
    for (int half = 0; half < 2; ++half) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half * 32));
        pixels[half] =
            weighted(_mm256_unpacklo_epi8(v, zero), _mm256_unpackhi_epi8(v, zero), weights);
    }
    const __m256i sum = _mm256_hadd_epi32(pixels[0], pixels[1]);
    return _mm256_add_epi32(
        _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(128 << 1)), 9),
        _mm256_set1_epi32(128));
}

// 16 pixels a step: Y in picture order as 16-bit words, U and V of each pair interleaved as
// 16-bit words in the same order; each output word is Y in its low byte and U or V in its high.
__attribute__((target("avx2"))) void convertRowYuy2Avx2(const std::uint8_t* in, std::uint8_t* out,
                                                        int, int width) {
    const __m256i lumaWeights = _mm256_set1_epi64x(0x0000004200810019LL);  // 25, 129, 66, 0
    const __m256i blueWeights = _mm256_set1_epi64x(0x0000ffdaffb60070LL);  // 112, -74, -38, 0
    const __m256i redWeights = _mm256_set1_epi64x(0x00000070ffa2ffeeLL);   // -18, -94, 112, 0
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const std::uint8_t* p = in + x * 4;
        const __m256i luma = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(luma8(p, lumaWeights), luma8(p + 32, lumaWeights)), 0xd8);
        const __m256i blue = pairChroma8(p, blueWeights);
        const __m256i red = pairChroma8(p, redWeights);
        const __m256i chroma = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_unpacklo_epi32(blue, red), _mm256_unpackhi_epi32(blue, red)),
            0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 2),
                            _mm256_or_si256(luma, _mm256_slli_epi16(chroma, 8)));
    }
    convertRowYuy2Plain(in, out, x, width);
}
#endif

using RowYuy2Fn = void (*)(const std::uint8_t*, std::uint8_t*, int, int);

RowYuy2Fn pickRowYuy2() {
#ifdef TERNBOX_HAVE_SSSE3_PATH
    if (__builtin_cpu_supports("avx2"))
        return convertRowYuy2Avx2;
#endif
    return convertRowYuy2Plain;
}

using RowPair420Fn = void (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                              std::uint8_t*, std::uint8_t*, std::uint8_t*, int, int, int);

RowPair420Fn pickRowPair420() {
#ifdef TERNBOX_HAVE_SSSE3_PATH
    if (__builtin_cpu_supports("avx2"))
        return convertRowPair420Avx2;
#endif
    return convertRowPair420Plain;
}

// 4:2:0 with the chroma planes given by their first sample, the bytes between two samples of a
// row and between two rows: I420 has two planes of its own, NV12 one plane of U, V pairs.
void convertBgraTo420(const std::uint8_t* src, int width, int height, std::uint8_t* luma,
                      std::uint8_t* planeU, std::uint8_t* planeV, int chromaStep,
                      std::size_t chromaStride, ConvertPath path) {
    static const RowPair420Fn best = pickRowPair420();
    const RowPair420Fn rowPair = path == ConvertPath::Best ? best : convertRowPair420Plain;
    for (int y = 0; y < height; y += 2) {
        std::uint8_t* lumaTop = luma + std::size_t(y) * std::size_t(width);
        rowPair(uprightRow(src, width, height, y), uprightRow(src, width, height, y + 1), lumaTop,
                lumaTop + width, planeU + std::size_t(y / 2) * chromaStride,
                planeV + std::size_t(y / 2) * chromaStride, chromaStep, 0, width);
    }
}

}  // namespace

void convertBgraToYuy2(const std::uint8_t* src, int width, int height, std::uint8_t* dst,
                       ConvertPath path) {
    static const RowYuy2Fn best = pickRowYuy2();
    const RowYuy2Fn row = path == ConvertPath::Best ? best : convertRowYuy2Plain;
    for (int y = 0; y < height; ++y)
        row(uprightRow(src, width, height, y), dst + std::size_t(y) * std::size_t(width) * 2, 0,
            width);
}

void convertBgraToI420(const std::uint8_t* src, int width, int height, std::uint8_t* dst,
                       ConvertPath path) {
    const std::size_t lumaBytes = std::size_t(width) * std::size_t(height);
    std::uint8_t* planeU = dst + lumaBytes;
    convertBgraTo420(src, width, height, dst, planeU, planeU + lumaBytes / 4, 1,
                     std::size_t(width / 2), path);
}

void convertBgraToNv12(const std::uint8_t* src, int width, int height, std::uint8_t* dst,
                       ConvertPath path) {
    std::uint8_t* chroma = dst + std::size_t(width) * std::size_t(height);
    convertBgraTo420(src, width, height, dst, chroma, chroma + 1, 2, std::size_t(width), path);
}

void flipBgraRows(const std::uint8_t* src, int width, int height, std::uint8_t* dst) {
    const std::size_t stride = std::size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + std::size_t(y) * stride, uprightRow(src, width, height, y), stride);
}
