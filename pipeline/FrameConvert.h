#pragma once

#include <cstdint>

// Drops the fourth byte of every pixel: |pixels| 4-byte pixels from |src| become 3-byte pixels
// in |dst|, blue, green and red in their order. The buffers must not overlap.
void convertBgraToBgr(const std::uint8_t* src, std::uint8_t* dst, int pixels);

// Copies |pixels| 4-byte pixels from |src| to |dst32| and writes them as 3-byte pixels to
// |dst24| in the same pass, reading the source once.
void copyAndConvertBgraToBgr(const std::uint8_t* src, std::uint8_t* dst32, std::uint8_t* dst24,
                             int pixels);

// Which code converts: the fastest this processor runs (AVX2 where it has it), or the plain
// loops that tests hold the fast code against.
enum class ConvertPath { Best, Plain };

// Camera formats for readers outside TernBox. Each takes a bottom-up canvas of |width| x
// |height| 4-byte pixels (blue, green, red, unused; stride width * 4) and writes it top-down,
// with BT.601 limited-range YUV where it converts. |width| and |height| must be even.

// Packed 4:2:2, bytes Y0 U Y1 V; stride width * 2. Chroma from the mean of each pixel pair.
void convertBgraToYuy2(const std::uint8_t* src, int width, int height, std::uint8_t* dst,
                       ConvertPath path = ConvertPath::Best);
// Planar 4:2:0: the Y plane (stride width), then U and V (stride width / 2), contiguous.
// Chroma from the mean of each 2 x 2 block.
void convertBgraToI420(const std::uint8_t* src, int width, int height, std::uint8_t* dst,
                       ConvertPath path = ConvertPath::Best);
// Semi-planar 4:2:0: the Y plane (stride width), then one plane of U, V pairs (stride width).
void convertBgraToNv12(const std::uint8_t* src, int width, int height, std::uint8_t* dst,
                       ConvertPath path = ConvertPath::Best);
// The same 4-byte pixels, rows turned top-down.
void flipBgraRows(const std::uint8_t* src, int width, int height, std::uint8_t* dst);
