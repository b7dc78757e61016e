/*
 * Converts each pixel to Y, U and V, maps Y through the table, converts back to blue, green and
 * red with the fourth byte set to 255, and, given a blend, replaces each byte through its
 * channel's 256-entry slice of the blend tables; tests hold the wider kernels against this one.
 */
#include <cstddef>

#include "LumaKernels.h"

namespace skincolor {

namespace {

// Rounds to nearest, half up: 24576 (1.5 at this scale) plus 8192 shifts down to 2.
inline int descale(int v) {
    return (v + YuvRound) >> YuvShift;
}

inline std::uint8_t saturate(int v) {
    return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

void lumaPixel(std::uint8_t* p, const LumaTable& table, const std::uint8_t* colour) {
    const int b = p[0], g = p[1], r = p[2];
    const int y = descale(b * B2Y + g * G2Y + r * R2Y);
    const int u = saturate(descale((b - y) * B2U + ChromaDelta)) - 128;
    const int v = saturate(descale((r - y) * R2V + ChromaDelta)) - 128;
    const int y2 = table[std::size_t(saturate(y))];
    p[0] = saturate(y2 + descale(u * U2B));
    p[1] = saturate(y2 + descale(u * U2G + v * V2G));
    p[2] = saturate(y2 + descale(v * V2R));
    p[3] = 255;
    if (colour)
        for (int c = 0; c < 4; ++c)
            p[c] = colour[c * 256 + p[c]];
}

}  // namespace

// One pixel at a time: the reference for the others, and what finishes their last pixels.
int lumaKernelPlain(std::uint8_t* data, int pixels, const LumaTable& table,
                    const LumaBlend* blend) {
    const std::uint8_t* colour = blend ? blend->tables.data() : nullptr;
    for (int i = 0; i < pixels; ++i)
        lumaPixel(data + std::ptrdiff_t(i) * 4, table, colour);
    return pixels;
}

}  // namespace skincolor
