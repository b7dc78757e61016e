#pragma once

// The picture that every source fills, every effect changes and every output takes: 640 x 480,
// four bytes a pixel (blue, green, red, a fourth byte), rows bottom-up. The pump hands the
// outputs a 24-bit copy of it as well.
namespace Canvas {

inline constexpr int Width = 640;
inline constexpr int Height = 480;
inline constexpr int BytesPerPixel = 4;
inline constexpr int Stride = Width * BytesPerPixel;
inline constexpr int Pixels = Width * Height;
inline constexpr int Bytes = Stride * Height;
inline constexpr int Stride24 = Width * 3;
inline constexpr int Bytes24 = Stride24 * Height;

// Whether a buffer of |bytes| holds a whole picture. Effects leave anything shorter alone rather
// than read and write past its end.
constexpr bool holdsPicture(long long bytes) {
    return bytes >= Bytes;
}

}  // namespace Canvas
