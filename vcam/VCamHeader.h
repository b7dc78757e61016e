#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// The 144 bytes at the start of the virtual-camera memory, little-endian. Outside readers rely
// on this layout byte for byte; the picture (bottom-up, blue-green-red rows padded to a
// multiple of 4 bytes) follows at offset 144.
struct [[gnu::packed]] VCamHeader {
    std::uint16_t state;        // 1 once a frame has been published, 0 before
    std::uint16_t width;        // pixels
    std::uint16_t height;       // pixels, positive
    std::uint16_t reserved0;    // 0
    std::uint32_t imageSize;    // bytes of picture after the header
    std::uint32_t frameNumber;  // 1 for the first frame, then +1, wrapping at 2^32
    char bufferName[125];       // ASCII, zero-filled: identifies the writing channel
    std::uint8_t reserved1[3];  // 0
};

static_assert(std::endian::native == std::endian::little, "the header is copied as it lies");
static_assert(std::is_trivially_copyable_v<VCamHeader>);
static_assert(offsetof(VCamHeader, state) == 0);
static_assert(offsetof(VCamHeader, width) == 2);
static_assert(offsetof(VCamHeader, height) == 4);
static_assert(offsetof(VCamHeader, reserved0) == 6);
static_assert(offsetof(VCamHeader, imageSize) == 8);
static_assert(offsetof(VCamHeader, frameNumber) == 12);
static_assert(offsetof(VCamHeader, bufferName) == 16);
static_assert(offsetof(VCamHeader, reserved1) == 141);
static_assert(sizeof(VCamHeader) == 144);
