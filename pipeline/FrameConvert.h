#pragma once

#include <cstdint>

// Drops the fourth byte of every pixel: |pixels| 4-byte pixels from |src| become 3-byte pixels
// in |dst|, blue, green and red in their order. The buffers must not overlap.
void convertBgraToBgr(const std::uint8_t* src, std::uint8_t* dst, int pixels);

// Copies |pixels| 4-byte pixels from |src| to |dst32| and writes them as 3-byte pixels to
// |dst24| in the same pass, reading the source once.
void copyAndConvertBgraToBgr(const std::uint8_t* src, std::uint8_t* dst32, std::uint8_t* dst24,
                             int pixels);
