#pragma once

#include <cstdint>

#include "LumaStep.h"

// What the luma kernels share: OpenCV's conversions in fixed point, and the kernels themselves.
// Each kernel handles as many whole blocks of its width as |pixels| holds and returns how many
// pixels it did; the plain one does them all.
namespace skincolor {

// OpenCV's 8-bit BT.601 YUV conversions in 14-bit fixed point.
inline constexpr int YuvShift = 14;
inline constexpr int YuvRound = 1 << (YuvShift - 1);
inline constexpr int B2Y = 1868, G2Y = 9617, R2Y = 4899;
inline constexpr int B2U = 8061, R2V = 14369;
inline constexpr int U2B = 33292, U2G = -6472, V2G = -9519, V2R = 18678;
inline constexpr int ChromaDelta = 128 << YuvShift;

using LumaKernelFunction = int (*)(std::uint8_t* data, int pixels, const LumaTable& table,
                                   const LumaBlend* blend);

int lumaKernelPlain(std::uint8_t* data, int pixels, const LumaTable& table, const LumaBlend* blend);
#if defined(__SSE2__)
int lumaKernelSse2(std::uint8_t* data, int pixels, const LumaTable& table, const LumaBlend* blend);
#endif
#if defined(__x86_64__)
int lumaKernelAvx2(std::uint8_t* data, int pixels, const LumaTable& table, const LumaBlend* blend);
int lumaKernelAvx512(std::uint8_t* data, int pixels, const LumaTable& table,
                     const LumaBlend* blend);
#endif

}  // namespace skincolor
