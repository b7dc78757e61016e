#if defined(__x86_64__)

#include <cstddef>

#include "LumaAvx2Blocks.h"

namespace skincolor {

namespace {

// The luma table as sixteen rows of sixteen, each row in both 128-bit lanes for vpshufb.
struct LumaRows {
    __m256i row[16];
};

TERNBOX_AVX2 inline LumaRows lumaRows(const LumaTable& table) {
    LumaRows rows;
    for (int h = 0; h < 16; ++h)
        rows.row[h] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data() + h * 16)));
    return rows;
}

// table[idx] for 32 bytes without gathers: every row is looked up by the low nibble, then a
// tree of byte blends picks the row by the high nibble's bits, each shifted up to bit 7.
// Written out in full: GCC keeps a loop over an array of registers on the stack.
TERNBOX_AVX2 inline __m256i lookup32(__m256i idx, const LumaRows& rows) {
    const __m256i low = _mm256_and_si256(idx, _mm256_set1_epi8(0x0F));
    const __m256i* r = rows.row;
    const __m256i bit4 = _mm256_slli_epi16(idx, 3);
    const __m256i l0 =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(r[0], low), _mm256_shuffle_epi8(r[1], low), bit4);
    const __m256i l1 =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(r[2], low), _mm256_shuffle_epi8(r[3], low), bit4);
    const __m256i l2 =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(r[4], low), _mm256_shuffle_epi8(r[5], low), bit4);
    const __m256i l3 =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(r[6], low), _mm256_shuffle_epi8(r[7], low), bit4);
    const __m256i l4 =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(r[8], low), _mm256_shuffle_epi8(r[9], low), bit4);
    const __m256i l5 =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(r[10], low), _mm256_shuffle_epi8(r[11], low), bit4);
    const __m256i l6 =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(r[12], low), _mm256_shuffle_epi8(r[13], low), bit4);
    const __m256i l7 =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(r[14], low), _mm256_shuffle_epi8(r[15], low), bit4);
    const __m256i bit5 = _mm256_slli_epi16(idx, 2);
    const __m256i m0 = _mm256_blendv_epi8(l0, l1, bit5), m1 = _mm256_blendv_epi8(l2, l3, bit5);
    const __m256i m2 = _mm256_blendv_epi8(l4, l5, bit5), m3 = _mm256_blendv_epi8(l6, l7, bit5);
    const __m256i bit6 = _mm256_slli_epi16(idx, 1);
    return _mm256_blendv_epi8(_mm256_blendv_epi8(m0, m1, bit6), _mm256_blendv_epi8(m2, m3, bit6),
                              idx);
}

}  // namespace

// Thirty-two pixels a step, the table looked up in registers by shuffles and blends.
TERNBOX_AVX2 int lumaKernelAvx2(std::uint8_t* data, int pixels, const LumaTable& table,
                                const LumaBlend* blend) {
    const LumaRows rows = lumaRows(table);
    const BlendWords words = blendWordsOf(blend);
    const BlendWords* linear = blend && blend->linear ? &words : nullptr;
    int i = 0;
    for (; i + 32 <= pixels; i += 32) {
        std::uint8_t* p = data + std::ptrdiff_t(i) * 4;
        const Block32 k = loadBlock(p);
        storeBlock(p, k, lookup32(k.yBytes, rows), linear, blend);
    }
    return i;
}

}  // namespace skincolor

#endif
