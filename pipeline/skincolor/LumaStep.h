#pragma once

#include <array>
#include <cstdint>

// The skin effect's fused luma step over 4-byte pixels: BGR to YUV, Y through a table, back to
// BGR, fourth byte 255, then an optional weighted colour blend, in one sweep. There is a kernel
// for each instruction set, each in a file of its own; the widest one the processor runs is
// chosen once, and the narrower ones finish the pixels a wider one leaves at the end.
namespace skincolor {

using LumaTable = std::array<std::uint8_t, 256>;

// The weighted colour blend after the luma step: per-channel tables (blue, green, red, fourth
// byte) over every byte value, and, when it reproduces every entry, the same blend in 16-bit
// fixed point (linear): for blue, green and red, min(65535, ((x << 8) * scale >> 16) + offset)
// >> 8.
struct LumaBlend {
    std::array<std::uint8_t, 1024> tables{};
    bool linear = false;
    std::array<std::uint16_t, 3> scale{};
    std::array<std::uint16_t, 3> offset{};
};

// The kernels, narrowest first.
enum class LumaKernel { Plain, Sse2, Avx2, Avx512Vbmi };

// The widest kernel the processor runs, found at the first call.
LumaKernel bestLumaKernel();

// The step over |pixels| pixels at |data| with the best kernel; |blend| may be null.
void lumaStep(std::uint8_t* data, int pixels, const LumaTable& table, const LumaBlend* blend);
// The same with |kernel| and the narrower ones, for tests and benchmarks that hold every kernel
// against the plain one; a kernel beyond the processor's falls back to the best it has.
void lumaStep(std::uint8_t* data, int pixels, const LumaTable& table, const LumaBlend* blend,
              LumaKernel kernel);

}  // namespace skincolor
