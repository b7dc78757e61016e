#if defined(__x86_64__)

#include <cstddef>

#include "LumaAvx2Blocks.h"

namespace skincolor {

#define TERNBOX_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))

// The same pass with the table lookup done by vpermi2b, 64 entries an instruction, in place
// of the sixteen shuffles and fifteen blends; bits 6 and 7 of Y pick among the four results.
TERNBOX_AVX512 int lumaKernelAvx512(std::uint8_t* data, int pixels, const LumaTable& table,
                                    const LumaBlend* blend) {
    __m256i t[8];
    for (int j = 0; j < 8; ++j)
        t[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.data() + j * 32));
    const BlendWords words = blendWordsOf(blend);
    const BlendWords* linear = blend && blend->linear ? &words : nullptr;
    const __m256i bit6 = _mm256_set1_epi8(0x40);
    int i = 0;
    for (; i + 32 <= pixels; i += 32) {
        std::uint8_t* p = data + std::ptrdiff_t(i) * 4;
        const Block32 k = loadBlock(p);
        const __m256i idx = k.yBytes;
        const __mmask32 upper = _mm256_test_epi8_mask(idx, bit6);
        const __m256i low = _mm256_mask_blend_epi8(upper, _mm256_permutex2var_epi8(t[0], idx, t[1]),
                                                   _mm256_permutex2var_epi8(t[2], idx, t[3]));
        const __m256i high =
            _mm256_mask_blend_epi8(upper, _mm256_permutex2var_epi8(t[4], idx, t[5]),
                                   _mm256_permutex2var_epi8(t[6], idx, t[7]));
        storeBlock(p, k, _mm256_mask_blend_epi8(_mm256_movepi8_mask(idx), low, high), linear,
                   blend);
    }
    return i;
}

}  // namespace skincolor

#endif
