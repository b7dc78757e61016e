/*
 * Converts a bottom-up 24-bit B,G,R picture into one I420 buffer owned by the object: the full Y
 * plane, then U, then V, with each chroma sample taken from a 2 x 2 block of pixels. transform
 * walks the output two rows at a time, takes the matching source rows counting from the bottom,
 * and hands each row pair to the AVX2 routine when the CPU has it, else to the scalar loop. The
 * AVX2 routine handles 16 pixel pairs per step and leaves the rest of the row to the scalar loop,
 * and both use the same integer BT.601 limited-range formulas.
 */
#include "Rgb24ToYuv.h"

#include <immintrin.h>
#include <cstdlib>

namespace {

// One pair of output rows, |pairs| pixel pairs from |first| on: |top| and |bottom| are the
// source rows (B,G,R) of the picture's row 2k and of the one below it.
void convertRowPairScalar(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* y0,
                          std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v, int first,
                          int pairs) {
    // Starting at |first| lets the AVX2 routine hand over the pairs it left; each step reads two
    // pixels (6 bytes) from each source row and writes two Y values to each output row, plus one U
    // and one V.
    for (int i = first; i < pairs; ++i) {
        const std::uint8_t* a = top + 6 * i;
        const std::uint8_t* b = bottom + 6 * i;
        const int b0 = a[0], g0 = a[1], r0 = a[2], b1 = a[3], g1 = a[4], r1 = a[5];
        const int b2 = b[0], g2 = b[1], r2 = b[2], b3 = b[3], g3 = b[4], r3 = b[5];
        // Example: white (255,255,255) gives (220 * 255) >> 8 = 219, plus 16 = 235; black gives
        // 16.
        y0[2 * i] = std::uint8_t(((66 * r0 + 129 * g0 + 25 * b0) >> 8) + 16);
        y0[2 * i + 1] = std::uint8_t(((66 * r1 + 129 * g1 + 25 * b1) >> 8) + 16);
        y1[2 * i] = std::uint8_t(((66 * r2 + 129 * g2 + 25 * b2) >> 8) + 16);
        y1[2 * i + 1] = std::uint8_t(((66 * r3 + 129 * g3 + 25 * b3) >> 8) + 16);
        const int sb = b0 + b1 + b2 + b3;
        const int sg = g0 + g1 + g2 + g3;
        const int sr = r0 + r1 + r2 + r3;
        // The sums of four samples carry a factor of 4, so the shift is 10 rather than 8; for any
        // grey the coefficients cancel (112 - 74 - 38 = 0, 112 - 94 - 18 = 0), giving 128.
        u[i] = std::uint8_t(((112 * sb - 74 * sg - 38 * sr) >> 10) + 128);
        v[i] = std::uint8_t(((112 * sr - 94 * sg - 18 * sb) >> 10) + 128);
    }
}

// Both 128-bit lanes shuffled by the same byte pattern.
__attribute__((target("avx2"))) inline __m256i shuffle(__m256i v, char a0, char a1, char a2,
                                                       char a3, char a4, char a5, char a6, char a7,
                                                       char a8, char a9, char a10, char a11,
                                                       char a12, char a13, char a14, char a15) {
    // A pattern byte with its top bit set (the -1 used by deinterleave32) writes a zero byte,
    // which lets three partial shuffles be ORed together.
    return _mm256_shuffle_epi8(
        v, _mm256_setr_epi8(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15,
                            a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15));
}

// Bytes |offset|..+15 of two groups of 16 pixels (48 bytes apart) as the two lanes.
__attribute__((target("avx2"))) inline __m256i loadTwo(const std::uint8_t* p, int offset) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset));
    // With offsets 0, 16 and 32 the three calls cover all 48 bytes of 16 pixels, so the low lane
    // sees pixels 0-15 and the high lane pixels 16-31.
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48 + offset));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// 32 pixels of B,G,R (96 bytes) split into one vector per colour: pixels 0-15 in the low lane,
// 16-31 in the high lane.
__attribute__((target("avx2"))) inline void deinterleave32(const std::uint8_t* p, __m256i* b,
                                                           __m256i* g, __m256i* r) {
    // Blue sits at bytes 0, 3, ..., 45 of each 48-byte group: six of them fall in v0 (0..15), five
    // in v1 (at 2, 5, 8, 11, 14) and five in v2 (at 1, 4, 7, 10, 13).
    const __m256i v0 = loadTwo(p, 0), v1 = loadTwo(p, 16), v2 = loadTwo(p, 32);
    const char z = -1;
    *b = _mm256_or_si256(
        _mm256_or_si256(shuffle(v0, 0, 3, 6, 9, 12, 15, z, z, z, z, z, z, z, z, z, z),
                        shuffle(v1, z, z, z, z, z, z, 2, 5, 8, 11, 14, z, z, z, z, z)),
        shuffle(v2, z, z, z, z, z, z, z, z, z, z, z, 1, 4, 7, 10, 13));
    *g = _mm256_or_si256(
        _mm256_or_si256(shuffle(v0, 1, 4, 7, 10, 13, z, z, z, z, z, z, z, z, z, z, z),
                        shuffle(v1, z, z, z, z, z, 0, 3, 6, 9, 12, 15, z, z, z, z, z)),
        shuffle(v2, z, z, z, z, z, z, z, z, z, z, z, 2, 5, 8, 11, 14));
    *r = _mm256_or_si256(
        _mm256_or_si256(shuffle(v0, 2, 5, 8, 11, 14, z, z, z, z, z, z, z, z, z, z, z),
                        shuffle(v1, z, z, z, z, z, 1, 4, 7, 10, 13, z, z, z, z, z, z)),
        shuffle(v2, z, z, z, z, z, z, z, z, z, z, 0, 3, 6, 9, 12, 15));
}

// ((66 R + 129 G + 25 B) >> 8) + 16 on 16-bit values; the sum stays below 2^16.
__attribute__((target("avx2"))) inline __m256i lumaWords(__m256i b, __m256i g, __m256i r) {
    const __m256i sum =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(66)),
                                          _mm256_mullo_epi16(g, _mm256_set1_epi16(129))),
                         _mm256_mullo_epi16(b, _mm256_set1_epi16(25)));
    return _mm256_add_epi16(_mm256_srli_epi16(sum, 8), _mm256_set1_epi16(16));
}

// Y of 32 pixels in picture order. The unpacks and the pack work within lanes, so the order
// they scramble is restored by the pack.
__attribute__((target("avx2"))) inline __m256i luma32(__m256i b, __m256i g, __m256i r) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = lumaWords(_mm256_unpacklo_epi8(b, zero), _mm256_unpacklo_epi8(g, zero),
                                  _mm256_unpacklo_epi8(r, zero));
    const __m256i high = lumaWords(_mm256_unpackhi_epi8(b, zero), _mm256_unpackhi_epi8(g, zero),
                                   _mm256_unpackhi_epi8(r, zero));
    // Every luma word lies within 16..235, so the unsigned saturating pack never clips.
    return _mm256_packus_epi16(low, high);
}

// ((c0 s0 + c1 s1 + c2 s2) >> 10) + 128 (arithmetic shift) for sixteen 2 x 2 blocks, as words.
__attribute__((target("avx2"))) inline __m256i chromaWords(__m256i s0, __m256i s1, __m256i s2,
                                                           int c0, int c1, int c2) {
    const __m256i zero = _mm256_setzero_si256();
    // c01 holds c0 in each low word and c1 in each high word, so madd of an interleaved (s0, s1)
    // word pair yields c0 * s0 + c1 * s1 in 32 bits; s2 paired with zero against c2w adds c2 * s2.
    const __m256i c01 = _mm256_set1_epi32(int((std::uint32_t(c1) << 16) | (c0 & 0xFFFF)));
    const __m256i c2w = _mm256_set1_epi32(c2 & 0xFFFF);
    const __m256i bias = _mm256_set1_epi32(128);
    const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(s0, s1), c01),
                                         _mm256_madd_epi16(_mm256_unpacklo_epi16(s2, zero), c2w));
    const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(s0, s1), c01),
                                          _mm256_madd_epi16(_mm256_unpackhi_epi16(s2, zero), c2w));
    // The 16-bit unpacks take blocks 0-3 and 4-7 of each lane, and packs puts them back in order,
    // giving blocks 0-7 in the low lane and 8-15 in the high lane.
    return _mm256_packs_epi32(_mm256_add_epi32(_mm256_srai_epi32(low, 10), bias),
                              _mm256_add_epi32(_mm256_srai_epi32(high, 10), bias));
}

__attribute__((target("avx2"))) void convertRowPairAvx2(const std::uint8_t* top,
                                                        const std::uint8_t* bottom,
                                                        std::uint8_t* y0, std::uint8_t* y1,
                                                        std::uint8_t* u, std::uint8_t* v,
                                                        int pairs) {
    const __m256i ones = _mm256_set1_epi8(1);
    int i = 0;
    // Each step takes 16 pixel pairs, 96 bytes of each source row; a width of 70 gives 35 pairs,
    // so two steps cover pairs 0-31 and the scalar loop finishes pairs 32-34.
    for (; i + 16 <= pairs; i += 16) {
        __m256i ba, ga, ra, bb, gb, rb;
        deinterleave32(top + 6 * i, &ba, &ga, &ra);
        deinterleave32(bottom + 6 * i, &bb, &gb, &rb);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + 2 * i), luma32(ba, ga, ra));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + 2 * i), luma32(bb, gb, rb));
        // Sums of the four values of each 2 x 2 block: adjacent pairs of both rows.
        const __m256i sb =
            _mm256_add_epi16(_mm256_maddubs_epi16(ba, ones), _mm256_maddubs_epi16(bb, ones));
        // maddubs reads the colour bytes as unsigned and the ones as signed, then adds each
        // adjacent pair into a word; a block sums to at most 4 * 255 = 1020, so nothing saturates.
        const __m256i sg =
            _mm256_add_epi16(_mm256_maddubs_epi16(ga, ones), _mm256_maddubs_epi16(gb, ones));
        const __m256i sr =
            _mm256_add_epi16(_mm256_maddubs_epi16(ra, ones), _mm256_maddubs_epi16(rb, ones));
        // The results lie within 16..240, so the saturating pack keeps them exact.
        const __m256i uv =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(chromaWords(sb, sg, sr, 112, -74, -38),
                                                         chromaWords(sr, sg, sb, 112, -94, -18)),
                                     0xD8);
        // The pack leaves U 0-7 and V 0-7 in lane 0 and U 8-15 and V 8-15 in lane 1; the 0xD8
        // permute (qwords 0, 2, 1, 3) gathers all sixteen U bytes in the low half and all V bytes
        // in the high half.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + i), _mm256_castsi256_si128(uv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), _mm256_extracti128_si256(uv, 1));
    }
    // Finishes the pairs from i on; when i equals pairs the loop does nothing.
    convertRowPairScalar(top, bottom, y0, y1, u, v, i, pairs);
}

bool hasAvx2() {
    // Queried once, on the first call; C++ makes the static's initialisation thread-safe.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

}  // namespace

// A negative height is taken by its size. For 640 x 480 the buffer holds 307200 Y bytes plus 76800
// each for U and V, 460800 in all.
Rgb24ToYuv::Rgb24ToYuv(int width, int height)
    : width_(width), height_(std::abs(height)), yuv_(size_t(width_) * height_ * 3 / 2) {}

bool Rgb24ToYuv::transform(const std::uint8_t* in, int inSize, const std::uint8_t** out,
                           int* outSize) {
    // Narrower or shorter than 2 pixels, or input below inputSize(), is refused, and |out| and
    // |outSize| are left unset.
    if (!in || inSize < inputSize() || width_ < 2 || height_ < 2)
        return false;
    const int stride = width_ * 3;
    const int chromaStride = width_ / 2;
    std::uint8_t* yPlane = yuv_.data();
    std::uint8_t* uPlane = yPlane + width_ * height_;
    std::uint8_t* vPlane = uPlane + chromaStride * (height_ / 2);
    const bool avx2 = hasAvx2();
    // Example: with height 480, output rows 0 and 1 come from source rows 479 and 478, the last
    // two in memory.
    for (int row = 0; row + 1 < height_; row += 2) {
        // Rows are stored bottom-up: output row |row| is the last source row minus |row|.
        const std::uint8_t* top = in + size_t(height_ - 1 - row) * stride;
        // The row before in memory is the next row down in the picture, because the rows are
        // stored bottom-up.
        const std::uint8_t* bottom = top - stride;
        std::uint8_t* y0 = yPlane + size_t(row) * width_;
        std::uint8_t* y1 = y0 + width_;
        std::uint8_t* u = uPlane + size_t(row / 2) * chromaStride;
        std::uint8_t* v = vPlane + size_t(row / 2) * chromaStride;
        if (avx2)
            convertRowPairAvx2(top, bottom, y0, y1, u, v, width_ / 2);
        else
            convertRowPairScalar(top, bottom, y0, y1, u, v, 0, width_ / 2);
    }
    *out = yuv_.data();
    *outSize = int(yuv_.size());
    return true;
}
