#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>

#include "LumaKernels.h"

namespace skincolor {

// Four pixels a step in 32-bit lanes; the table lookup goes through memory, four loads a step,
// and a blend goes through its tables.
int lumaKernelSse2(std::uint8_t* data, int pixels, const LumaTable& table, const LumaBlend* blend) {
    const std::uint8_t* colour = blend ? blend->tables.data() : nullptr;
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i pairMask = _mm_set1_epi32(0x00FF00FF);
    const __m128i one16High = _mm_set1_epi32(0x10000);
    const __m128i coefBR = _mm_set1_epi32(B2Y | (R2Y << 16));
    const __m128i coefGRound = _mm_set1_epi32(G2Y | (YuvRound << 16));
    const __m128i coefU = _mm_set1_epi32(B2U);
    const __m128i coefV = _mm_set1_epi32(R2V);
    const __m128i chroma = _mm_set1_epi32(ChromaDelta + YuvRound);
    const __m128i round = _mm_set1_epi32(YuvRound);
    const __m128i coefUB = _mm_set1_epi32((U2B / 2) | ((U2B / 2) << 16));
    const __m128i coefUVG = _mm_set1_epi32((U2G & 0xFFFF) | (V2G << 16));
    const __m128i coefVR = _mm_set1_epi32(V2R);
    const __m128i c128 = _mm_set1_epi32(128);
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128i alpha = _mm_set1_epi32(255);
    alignas(16) std::int32_t lumaIn[4];
    int i = 0;
    for (; i + 4 <= pixels; i += 4) {
        std::uint8_t* p = data + std::ptrdiff_t(i) * 4;
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_and_si128(px, byteMask);
        const __m128i r = _mm_and_si128(_mm_srli_epi32(px, 16), byteMask);
        const __m128i br = _mm_and_si128(px, pairMask);
        const __m128i g1 = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(px, 8), byteMask), one16High);
        const __m128i y = _mm_srai_epi32(
            _mm_add_epi32(_mm_madd_epi16(br, coefBR), _mm_madd_epi16(g1, coefGRound)), YuvShift);
        // (b - y) and (r - y) fit in the low 16 bits with the high half zero for madd.
        const __m128i by = _mm_and_si128(_mm_sub_epi32(b, y), low16);
        const __m128i ry = _mm_and_si128(_mm_sub_epi32(r, y), low16);
        // U stays within 17..239 for any colour; V can leave 0..255 and is saturated. Both fit
        // in 16 bits, so 16-bit min and max on the 32-bit lanes clamp them exactly.
        const __m128i u = _mm_sub_epi32(
            _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(by, coefU), chroma), YuvShift), c128);
        __m128i v = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ry, coefV), chroma), YuvShift);
        v = _mm_sub_epi32(_mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), byteMask), c128);
        _mm_store_si128(reinterpret_cast<__m128i*>(lumaIn), y);
        const __m128i y2 = _mm_setr_epi32(table[size_t(lumaIn[0])], table[size_t(lumaIn[1])],
                                          table[size_t(lumaIn[2])], table[size_t(lumaIn[3])]);
        const __m128i uLow = _mm_and_si128(u, low16);
        const __m128i vLow = _mm_and_si128(v, low16);
        const __m128i uu = _mm_or_si128(uLow, _mm_slli_epi32(u, 16));
        const __m128i uv = _mm_or_si128(uLow, _mm_slli_epi32(v, 16));
        const __m128i ob = _mm_add_epi32(
            y2, _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(uu, coefUB), round), YuvShift));
        const __m128i og = _mm_add_epi32(
            y2, _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(uv, coefUVG), round), YuvShift));
        const __m128i orr = _mm_add_epi32(
            y2, _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(vLow, coefVR), round), YuvShift));
        // Bytes b0..b3 g0..g3 r0..r3 a0..a3, then interleaved into four pixels.
        const __m128i planar =
            _mm_packus_epi16(_mm_packs_epi32(ob, og), _mm_packs_epi32(orr, alpha));
        const __m128i bg = _mm_unpacklo_epi8(planar, _mm_srli_si128(planar, 4));
        const __m128i ra = _mm_unpacklo_epi8(_mm_srli_si128(planar, 8), _mm_srli_si128(planar, 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi16(bg, ra));
        if (colour)
            for (int k = 0; k < 16; ++k)
                p[k] = colour[(k & 3) * 256 + p[k]];
    }
    return i;
}

}  // namespace skincolor

#endif
