#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include "LumaKernels.h"

// The AVX2 kernel's blocks of thirty-two pixels, which the AVX-512 kernel shares: only the table
// lookup differs between them. The instruction set is named on each function rather than given
// to the whole file, so that nothing the compiler instantiates from other headers in these files
// uses instructions that the plain kernel's processors lack.
#define TERNBOX_AVX2 __attribute__((target("avx2")))

namespace skincolor {

// Y of eight pixels in 32-bit lanes; the rounding term rides in the green pair's high half.
TERNBOX_AVX2 inline __m256i lumaOf8(__m256i px) {
    const __m256i br = _mm256_and_si256(px, _mm256_set1_epi32(0x00FF00FF));
    const __m256i g1 =
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(px, 8), _mm256_set1_epi32(0xFF)),
                        _mm256_set1_epi32(0x10000));
    return _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(br, _mm256_set1_epi32(B2Y | (R2Y << 16))),
                         _mm256_madd_epi16(g1, _mm256_set1_epi32(G2Y | (YuvRound << 16)))),
        YuvShift);
}

// The blend's fixed-point constants in registers, loaded once per call.
struct BlendWords {
    __m256i scale[3];
    __m256i offset[3];
    __m256i alpha;
};

// The blend's fixed-point form on sixteen words holding x << 8.
TERNBOX_AVX2 inline __m256i blendWords(__m256i shifted, __m256i scale, __m256i offset) {
    return _mm256_srli_epi16(_mm256_adds_epu16(_mm256_mulhi_epu16(shifted, scale), offset), 8);
}

// The colour half of the luma step for sixteen pixels (the eight of |pa|, the eight of |pb|) in
// 16-bit lanes, given their Y and table Y as packed from the two halves. The chroma terms are
// OpenCV's 14-bit descales rewritten for vpmulhrsw, which gives (a * b + 2^14) >> 15 exactly:
// U - 128 = mulhrs(b - Y, 2 * B2U), V - 128 likewise, and the terms for blue and red are
// mulhrs(4 * (U - 128), U2B / 2) and mulhrs(4 * (V - 128), V2R / 2), both coefficients being
// even. G's two products are summed in 32 bits first, as one rounding covers both.
TERNBOX_AVX2 inline void finish16(std::uint8_t* pa, std::uint8_t* pb, __m256i a, __m256i b,
                                  __m256i y, __m256i y2, const BlendWords* blend) {
    const __m256i spread =
        _mm256_setr_epi8(0, -128, 4, -128, 8, -128, 12, -128, 2, -128, 6, -128, 10, -128, 14, -128,
                         0, -128, 4, -128, 8, -128, 12, -128, 2, -128, 6, -128, 10, -128, 14, -128);
    const __m256i wa = _mm256_shuffle_epi8(a, spread);
    const __m256i wb = _mm256_shuffle_epi8(b, spread);
    const __m256i blue = _mm256_unpacklo_epi64(wa, wb);
    const __m256i red = _mm256_unpackhi_epi64(wa, wb);
    const __m256i u = _mm256_mulhrs_epi16(_mm256_sub_epi16(blue, y), _mm256_set1_epi16(2 * B2U));
    __m256i v = _mm256_mulhrs_epi16(_mm256_sub_epi16(red, y), _mm256_set1_epi16(2 * R2V));
    // V can leave 0..255 before the offset of 128 and is saturated; U never does.
    v = _mm256_min_epi16(_mm256_max_epi16(v, _mm256_set1_epi16(-128)), _mm256_set1_epi16(127));
    const __m256i ob =
        _mm256_mulhrs_epi16(_mm256_slli_epi16(u, 2), _mm256_set1_epi16(std::int16_t(U2B / 2)));
    const __m256i orr = _mm256_mulhrs_epi16(_mm256_slli_epi16(v, 2), _mm256_set1_epi16(V2R / 2));
    const __m256i coefG = _mm256_set1_epi32((U2G & 0xFFFF) | (V2G << 16));
    const __m256i round = _mm256_set1_epi32(YuvRound);
    const __m256i gLow = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(u, v), coefG), round), YuvShift);
    const __m256i gHigh = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(u, v), coefG), round), YuvShift);
    const __m256i og = _mm256_packs_epi32(gLow, gHigh);
    // Blue and red bytes, green and fourth bytes, saturated by the packs.
    __m256i br = _mm256_packus_epi16(_mm256_add_epi16(y2, ob), _mm256_add_epi16(y2, orr));
    __m256i ga = _mm256_packus_epi16(_mm256_add_epi16(y2, og), _mm256_set1_epi16(255));
    if (blend) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i bw =
            blendWords(_mm256_unpacklo_epi8(zero, br), blend->scale[0], blend->offset[0]);
        const __m256i gw =
            blendWords(_mm256_unpacklo_epi8(zero, ga), blend->scale[1], blend->offset[1]);
        const __m256i rw =
            blendWords(_mm256_unpackhi_epi8(zero, br), blend->scale[2], blend->offset[2]);
        br = _mm256_packus_epi16(bw, rw);
        ga = _mm256_packus_epi16(gw, blend->alpha);
    }
    const __m256i bg = _mm256_unpacklo_epi8(br, ga);
    const __m256i ra = _mm256_unpackhi_epi8(br, ga);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pa), _mm256_unpacklo_epi16(bg, ra));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pb), _mm256_unpackhi_epi16(bg, ra));
}

// Thirty-two pixels with their Y, as words (two registers of sixteen) and packed as bytes for
// the table lookup. Every pack and unpack works within 128-bit lanes and is undone later in the
// same order, so pixels end where they started.
struct Block32 {
    __m256i px0, px1, px2, px3;
    __m256i y01, y23;
    __m256i yBytes;
};

TERNBOX_AVX2 inline Block32 loadBlock(const std::uint8_t* p) {
    Block32 k;
    k.px0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    k.px1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    k.px2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
    k.px3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
    k.y01 = _mm256_packs_epi32(lumaOf8(k.px0), lumaOf8(k.px1));
    k.y23 = _mm256_packs_epi32(lumaOf8(k.px2), lumaOf8(k.px3));
    k.yBytes = _mm256_packus_epi16(k.y01, k.y23);
    return k;
}

// Finishes a block given the table's Y for its bytes; a blend that the fixed-point form does
// not reproduce goes through its tables afterwards.
TERNBOX_AVX2 inline void storeBlock(std::uint8_t* p, const Block32& k, __m256i y2,
                                    const BlendWords* linear, const LumaBlend* blend) {
    const __m256i zero = _mm256_setzero_si256();
    finish16(p, p + 32, k.px0, k.px1, k.y01, _mm256_unpacklo_epi8(y2, zero), linear);
    finish16(p + 64, p + 96, k.px2, k.px3, k.y23, _mm256_unpackhi_epi8(y2, zero), linear);
    if (blend && !linear)
        for (int j = 0; j < 128; ++j)
            p[j] = blend->tables[size_t((j & 3) * 256 + p[j])];
}

TERNBOX_AVX2 inline BlendWords blendWordsOf(const LumaBlend* blend) {
    BlendWords words{};
    if (blend) {
        for (size_t c = 0; c < 3; ++c) {
            words.scale[c] = _mm256_set1_epi16(std::int16_t(blend->scale[c]));
            words.offset[c] = _mm256_set1_epi16(std::int16_t(blend->offset[c]));
        }
        words.alpha = _mm256_set1_epi16(blend->tables[3 * 256 + 255]);
    }
    return words;
}

}  // namespace skincolor

#endif
