#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "SwfMovie.h"

// Raised inside the reader for damaged input; it never leaves the reader.
struct SwfError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the little-endian bytes and the most-significant-first bit fields of a SWF body within
// strict bounds: every read past the end raises SwfError.
class SwfBits {
public:
    SwfBits(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t position() const { return pos_; }
    std::size_t size() const { return size_; }
    std::size_t remaining() const { return size_ - pos_; }
    const std::uint8_t* here() const { return data_ + pos_; }
    void skip(std::size_t bytes);
    // Bit fields start on a byte; byte reads end the current bit field.
    void align() { bitCount_ = 0; }

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::int16_t s16() { return std::int16_t(u16()); }
    double fixed8() { return s16() / 256.0; }
    std::uint32_t ub(int bits);
    std::int32_t sb(int bits);
    double fb(int bits) { return sb(bits) / 65536.0; }
    std::string string();

    SwfRect rect();
    SwfMatrix matrix();
    SwfColor rgb();
    SwfColor rgba();
    SwfColorTransform colorTransform(bool withAlpha);

private:
    void need(std::size_t bytes) const;

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::uint8_t bitBuffer_ = 0;
    int bitCount_ = 0;
};
