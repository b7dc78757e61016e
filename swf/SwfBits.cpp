/*
 * Reads a SWF body through one cursor. Byte reads first align, dropping any part-read bit byte,
 * and then check the remaining size with need before touching data. Bit-field reads fetch a new
 * byte only when the buffered bits run out. rect, matrix and colorTransform are built from these
 * and align at both ends, so the next read starts on a fresh byte.
 */
#include "SwfBits.h"

#include <algorithm>
#include <cstring>

void SwfBits::need(std::size_t bytes) const {
    // Written as size_ - pos_ so that no sum can overflow; pos_ only advances after this check, or
    // to just past a terminator found in bounds.
    if (bytes > size_ - pos_)
        throw SwfError("read past the end of the data");
}

void SwfBits::skip(std::size_t bytes) {
    align();
    need(bytes);
    pos_ += bytes;
}

std::uint8_t SwfBits::u8() {
    align();
    need(1);
    return data_[pos_++];
}

std::uint16_t SwfBits::u16() {
    align();
    need(2);
    const std::uint16_t v = std::uint16_t(data_[pos_] | data_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
}

std::uint32_t SwfBits::u32() {
    align();
    need(4);
    const std::uint32_t v = std::uint32_t(data_[pos_]) | std::uint32_t(data_[pos_ + 1]) << 8 |
                            std::uint32_t(data_[pos_ + 2]) << 16 |
                            std::uint32_t(data_[pos_ + 3]) << 24;
    pos_ += 4;
    return v;
}

std::uint32_t SwfBits::ub(int bits) {
    if (bits < 0 || bits > 32)
        throw SwfError("bit field too wide");
    std::uint32_t v = 0;
    // Most significant bit first: byte 0xB4 (1011 0100) read as ub(3) gives 5, and a following
    // ub(5) gives 20.
    for (int i = 0; i < bits; ++i) {
        if (bitCount_ == 0) {
            need(1);
            bitBuffer_ = data_[pos_++];
            bitCount_ = 8;
        }
        --bitCount_;
        v = (v << 1) | ((bitBuffer_ >> bitCount_) & 1u);
    }
    return v;
}

std::int32_t SwfBits::sb(int bits) {
    if (bits == 0)
        return 0;
    const std::uint32_t v = ub(bits);
    // Sign extension: sb(4) on 1110 reads 14, and setting the bits above the field gives -2.
    if (bits < 32 && (v & (1u << (bits - 1))))
        return std::int32_t(v | ~((1u << bits) - 1u));
    return std::int32_t(v);
}

std::string SwfBits::string() {
    align();
    const std::uint8_t* end =
        static_cast<const std::uint8_t*>(std::memchr(data_ + pos_, 0, size_ - pos_));
    if (end == nullptr)
        throw SwfError("unterminated string");
    std::string s(reinterpret_cast<const char*>(data_ + pos_), std::size_t(end - (data_ + pos_)));
    pos_ = std::size_t(end - data_) + 1;
    return s;
}

SwfRect SwfBits::rect() {
    align();
    // A 5-bit width, then four signed fields of that width; a width of 0 leaves all four at 0.
    const int bits = int(ub(5));
    SwfRect r;
    r.xMin = sb(bits);
    r.xMax = sb(bits);
    r.yMin = sb(bits);
    r.yMax = sb(bits);
    align();
    return r;
}

SwfMatrix SwfBits::matrix() {
    align();
    SwfMatrix m;
    // The scale and rotate pairs are optional and keep the identity values when their flag is 0;
    // the translation is always read.
    if (ub(1)) {
        const int bits = int(ub(5));
        m.a = fb(bits);
        m.d = fb(bits);
    }
    if (ub(1)) {
        const int bits = int(ub(5));
        m.b = fb(bits);
        m.c = fb(bits);
    }
    const int bits = int(ub(5));
    m.tx = sb(bits);
    m.ty = sb(bits);
    align();
    return m;
}

SwfColor SwfBits::rgb() {
    SwfColor c;
    c.r = u8();
    c.g = u8();
    c.b = u8();
    return c;
}

SwfColor SwfBits::rgba() {
    SwfColor c = rgb();
    c.a = u8();
    return c;
}

SwfColorTransform SwfBits::colorTransform(bool withAlpha) {
    align();
    SwfColorTransform t;
    const bool hasAdd = ub(1) != 0;
    const bool hasMul = ub(1) != 0;
    // The multipliers are 8.8 fixed point, so 256 reads as 1.0 and 128 as 0.5. Without alpha, the
    // alpha channel keeps mul 1 and add 0.
    const int bits = int(ub(4));
    const int channels = withAlpha ? 4 : 3;
    if (hasMul)
        for (int i = 0; i < channels; ++i)
            t.mul[i] = sb(bits) / 256.0;
    if (hasAdd)
        for (int i = 0; i < channels; ++i)
            t.add[i] = sb(bits);
    align();
    return t;
}

SwfColor SwfColorTransform::apply(SwfColor c) const {
    const auto channel = [this](int i, std::uint8_t v) {
        // Clamps and then truncates; for example 200 * 0.5 + 10 gives 110.
        return std::uint8_t(std::clamp(v * mul[i] + add[i], 0.0, 255.0));
    };
    return SwfColor{channel(0, c.r), channel(1, c.g), channel(2, c.b), channel(3, c.a)};
}

SwfColorTransform SwfColorTransform::after(const SwfColorTransform& inner) const {
    SwfColorTransform t;
    for (int i = 0; i < 4; ++i) {
        // The result is (c * mi + ai) * mo + ao. An inner transform of mul 0.5, add 10 under an
        // outer mul 2 gives mul 1, add 20.
        t.mul[i] = inner.mul[i] * mul[i];
        t.add[i] = inner.add[i] * mul[i] + add[i];
    }
    return t;
}
