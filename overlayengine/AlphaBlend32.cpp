/*
 * Blends a tightly packed source over a destination of the same size, with both row strides equal
 * to width * 4.
 */
#include "overlayengine/AlphaBlend32.h"

#include <cstdint>

#include "AlphaBlend.h"

void AlphaBlend32(char* dst, const char* src, int width, int height) {
    alphaBlend(reinterpret_cast<std::uint8_t*>(dst), width * 4,
               reinterpret_cast<const std::uint8_t*>(src), width * 4, width, height);
}
