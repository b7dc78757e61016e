#pragma once

#include <cstdint>

// Blends a source picture with straight alpha over a destination, both width x height with their
// own row strides: d = div255(s * a) + div255(d * (255 - a)) for every byte, alpha included.
// alphaBlend picks the fastest path; the scalar and SSE2 paths give the same bytes.
void alphaBlend(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int width,
                int height);
void alphaBlendScalar(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride,
                      int width, int height);
void alphaBlendSse2(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride,
                    int width, int height);
