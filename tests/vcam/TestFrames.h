#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The 24-bit 640 x 480 pictures the tests publish, the same in the test and its helper process.
// Every row differs from its neighbours, so a picture turned upside down does not match.
namespace testframes {

constexpr int Width = 640;
constexpr int Height = 480;
constexpr int Stride = Width * 3;
constexpr int Bytes = Stride * Height;

inline void fill(std::vector<std::uint8_t>& frame, std::uint32_t seed) {
    frame.resize(Bytes);
    for (int row = 0; row < Height; ++row) {
        for (int col = 0; col < Stride; ++col)
            frame[std::size_t(row) * Stride + col] = std::uint8_t(row * 3 + col * 7 + seed * 11);
    }
}

inline std::vector<std::uint8_t> make(std::uint32_t seed) {
    std::vector<std::uint8_t> frame;
    fill(frame, seed);
    return frame;
}

}  // namespace testframes
