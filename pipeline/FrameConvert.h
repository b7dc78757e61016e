#pragma once

#include <cstdint>

// Drops the fourth byte of every pixel: |pixels| 4-byte pixels from |src| become 3-byte pixels
// in |dst|, blue, green and red in their order. The buffers must not overlap.
void convertBgraToBgr(const std::uint8_t* src, std::uint8_t* dst, int pixels);
