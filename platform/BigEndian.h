#pragma once

#include <cstdint>

// Big-endian integers of 24 and 32 bits written into a byte buffer, as FLV and RTMP store them.
inline void putU24(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 16);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v);
}

inline void putU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    putU24(p + 1, v);
}
