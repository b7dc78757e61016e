/*
 * Picks the luma kernel once and runs a chain of kernels over the pixels: the chosen one takes the
 * whole blocks it can, each narrower one in turn takes what is left, and the plain kernel finishes
 * every remaining pixel.
 */
#include "LumaStep.h"

#include <algorithm>
#include <cstddef>

#include "LumaKernels.h"

namespace skincolor {

namespace {

// Indexed by LumaKernel; only the kernels this build has are listed.
constexpr LumaKernelFunction Kernels[] = {
    lumaKernelPlain,
#if defined(__SSE2__)
    lumaKernelSse2,
#endif
#if defined(__x86_64__)
    lumaKernelAvx2,
    lumaKernelAvx512,
#endif
};

LumaKernel detectBestKernel() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512bw"))
        return LumaKernel::Avx512Vbmi;
    if (__builtin_cpu_supports("avx2"))
        return LumaKernel::Avx2;
    return LumaKernel::Sse2;
#elif defined(__SSE2__)
    return LumaKernel::Sse2;
#else
    return LumaKernel::Plain;
#endif
}

}  // namespace

LumaKernel bestLumaKernel() {
    // A function-local static, so the processor is probed once, at the first call, even when
    // several threads call.
    static const LumaKernel best = detectBestKernel();
    return best;
}

void lumaStep(std::uint8_t* data, int pixels, const LumaTable& table, const LumaBlend* blend) {
    lumaStep(data, pixels, table, blend, bestLumaKernel());
}

void lumaStep(std::uint8_t* data, int pixels, const LumaTable& table, const LumaBlend* blend,
              LumaKernel kernel) {
    if (!data || pixels <= 0)
        return;
    int done = 0;
    // Clamping to the best kernel keeps the chain from starting at one the processor cannot run;
    // with 38 pixels the AVX-512 kernel does 32 and the narrower ones get the 6 left.
    for (int k = int(std::min(kernel, bestLumaKernel())); k >= 0 && done < pixels; --k)
        done += Kernels[k](data + std::ptrdiff_t(done) * 4, pixels - done, table, blend);
}

}  // namespace skincolor
