/*
 * Builds SWF byte streams for the tests. SwfBitWriter packs fields most significant bit first and
 * writes bytes and little-endian integers on byte boundaries. SwfShapeBuilder keeps fill and line
 * lists in groups, records style changes and edges as deltas from a pen position, and widens its
 * bounds as edges are added; body() then writes the styles, bounds and records. SwfTagList adds a
 * tag header in front of each body and appends it to one buffer, and swfFile wraps that buffer
 * with the stage rectangle, frame rate, frame count and end tag, compressing it if asked. Fills
 * and lines must be added before a style record uses their 1-based indices.
 */
#include "SwfWriter.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <tuple>

// Bits go out highest first and `pending_` is flushed after every 8. For example ub(5, 3) writes
// 1, 0, 1, and a value wider than `bits` loses its high bits.
void SwfBitWriter::ub(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        pending_ = std::uint8_t(pending_ << 1 | ((value >> i) & 1u));
        if (++used_ == 8) {
            out_.push_back(pending_);
            pending_ = 0;
            used_ = 0;
        }
    }
}

// Masks to the low `bits` in two's complement, so -1 in 3 bits becomes 111. The `bits >= 32` case
// avoids shifting 1u by 32.
void SwfBitWriter::sb(std::int32_t value, int bits) {
    ub(std::uint32_t(value) & (bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u)), bits);
}

// Pads the unfinished byte with zero bits at the low end. With three bits 101 pending, the byte
// written is 10100000.
void SwfBitWriter::align() {
    if (used_ > 0) {
        out_.push_back(std::uint8_t(pending_ << (8 - used_)));
        pending_ = 0;
        used_ = 0;
    }
}

// Aligns first, so any byte-level write also ends the bit field before it.
void SwfBitWriter::u8(std::uint8_t v) {
    align();
    out_.push_back(v);
}

// Little-endian: 0x1234 is written as 34 12.
void SwfBitWriter::u16(std::uint16_t v) {
    u8(std::uint8_t(v));
    u8(std::uint8_t(v >> 8));
}

void SwfBitWriter::u32(std::uint32_t v) {
    u16(std::uint16_t(v));
    u16(std::uint16_t(v >> 16));
}

void SwfBitWriter::bytes(const std::vector<std::uint8_t>& data) {
    align();
    out_.insert(out_.end(), data.begin(), data.end());
}

// Finds the smallest two's-complement width that holds v, up to 32. For example 0 and -1 need 1
// bit, 1 needs 2, and 4000 needs 13 because 13 bits cover -4096 to 4095.
int SwfBitWriter::signedBits(std::int32_t v) {
    int bits = 1;
    while (bits < 32 &&
           (v < -(std::int64_t(1) << (bits - 1)) || v >= (std::int64_t(1) << (bits - 1))))
        ++bits;
    return bits;
}

// Uses one width for all four values, written in 5 bits before them, and the order is xMin, xMax,
// yMin, yMax. For a 320 x 240 stage the largest value is 6400 twips, so each field is 15 bits
// wide.
void SwfBitWriter::rect(std::int32_t xMin, std::int32_t xMax, std::int32_t yMin,
                        std::int32_t yMax) {
    align();
    const int bits =
        std::max({signedBits(xMin), signedBits(xMax), signedBits(yMin), signedBits(yMax)});
    ub(std::uint32_t(bits), 5);
    sb(xMin, bits);
    sb(xMax, bits);
    sb(yMin, bits);
    sb(yMax, bits);
    align();
}

// Scale and rotation are 16.16 fixed point, so a = 0.5 is stored as 32768 in 17 bits. Each part is
// left out when it has its identity value (1 for scale, 0 for rotation). Translation is rounded to
// whole twips, and for (0, 0) the width is 0, so sb writes nothing.
void SwfBitWriter::matrix(const SwfMatrix& m) {
    align();
    const auto fixed = [](double v) { return std::int32_t(std::lround(v * 65536.0)); };
    const bool scale = m.a != 1 || m.d != 1;
    ub(scale, 1);
    if (scale) {
        const int bits = std::max(signedBits(fixed(m.a)), signedBits(fixed(m.d)));
        ub(std::uint32_t(bits), 5);
        sb(fixed(m.a), bits);
        sb(fixed(m.d), bits);
    }
    const bool rotate = m.b != 0 || m.c != 0;
    ub(rotate, 1);
    if (rotate) {
        const int bits = std::max(signedBits(fixed(m.b)), signedBits(fixed(m.c)));
        ub(std::uint32_t(bits), 5);
        sb(fixed(m.b), bits);
        sb(fixed(m.c), bits);
    }
    const std::int32_t tx = std::int32_t(std::lround(m.tx)), ty = std::int32_t(std::lround(m.ty));
    const int bits = (tx == 0 && ty == 0) ? 0 : std::max(signedBits(tx), signedBits(ty));
    ub(std::uint32_t(bits), 5);
    sb(tx, bits);
    sb(ty, bits);
    align();
}

void SwfBitWriter::rgb(SwfColor c) {
    u8(c.r);
    u8(c.g);
    u8(c.b);
}

void SwfBitWriter::rgba(SwfColor c) {
    rgb(c);
    u8(c.a);
}

// Sets both the has-add and has-multiply flags every time and uses one 4-bit width for every
// field. All multipliers come first, then all adds. Three channels are written without alpha, four
// with it.
void SwfBitWriter::colorTransform(const int mul[4], const int add[4], bool withAlpha) {
    align();
    const int n = withAlpha ? 4 : 3;
    int bits = 1;
    for (int i = 0; i < n; ++i)
        bits = std::max({bits, signedBits(mul[i]), signedBits(add[i])});
    ub(1, 1);
    ub(1, 1);
    ub(std::uint32_t(bits), 4);
    for (int i = 0; i < n; ++i)
        sb(mul[i], bits);
    for (int i = 0; i < n; ++i)
        sb(add[i], bits);
    align();
}

// Flushes any partial byte before returning, so later bit writes start on a new byte.
const std::vector<std::uint8_t>& SwfBitWriter::data() {
    align();
    return out_;
}

SwfFillSpec SwfFillSpec::solid(SwfColor c) {
    SwfFillSpec f;
    f.color = c;
    return f;
}

// The fill type is taken from the gradient's type, so 0x10, 0x12 or 0x13 is chosen in the
// SwfGradientSpec.
SwfFillSpec SwfFillSpec::gradientFill(SwfGradientSpec g) {
    SwfFillSpec f;
    f.type = g.type;
    f.gradient = std::move(g);
    return f;
}

SwfFillSpec SwfFillSpec::bitmap(std::uint16_t id, SwfMatrix m, int type) {
    SwfFillSpec f;
    f.type = type;
    f.bitmapId = id;
    f.bitmapMatrix = m;
    return f;
}

// Returns a 1-based index into the current group, the last one. The first fill is 1, which leaves
// 0 for "no fill" in style records. newStyles() starts the count again at 1.
int SwfShapeBuilder::addFill(const SwfFillSpec& fill) {
    groups_.back().fills.push_back(fill);
    return int(groups_.back().fills.size());
}

int SwfShapeBuilder::addLine(const SwfLineSpec& line) {
    groups_.back().lines.push_back(line);
    return int(groups_.back().lines.size());
}

// A negative index means that field is left unchanged: body() clears its flag and writes no value.
// Index 0 means the field is cleared. The current group's index is stored so the record belongs to
// it.
SwfShapeBuilder& SwfShapeBuilder::styles(int fill0, int fill1, int line) {
    records_.push_back({Record::Style, 0, 0, 0, 0, fill0, fill1, line, int(groups_.size()) - 1});
    return *this;
}

SwfShapeBuilder& SwfShapeBuilder::forceFill1(int index) {
    return styles(-1, index, -1);
}

// The position is absolute. Moves do not widen the bounds; only edges do.
SwfShapeBuilder& SwfShapeBuilder::moveTo(std::int32_t x, std::int32_t y) {
    records_.push_back({Record::Move, x, y});
    x_ = x;
    y_ = y;
    return *this;
}

// Stores the step from the current pen position. From (400, 600), lineTo(4400, 600) stores (4000,
// 0). Both ends widen the bounds.
SwfShapeBuilder& SwfShapeBuilder::lineTo(std::int32_t x, std::int32_t y) {
    records_.push_back({Record::Line, x - x_, y - y_});
    minX_ = std::min({minX_, x_, x});
    maxX_ = std::max({maxX_, x_, x});
    minY_ = std::min({minY_, y_, y});
    maxY_ = std::max({maxY_, y_, y});
    x_ = x;
    y_ = y;
    return *this;
}

// Stores the control point relative to the pen and the anchor relative to the control. The control
// point is included in the bounds, so the bounds can reach past the curve itself.
SwfShapeBuilder& SwfShapeBuilder::curveTo(std::int32_t cx, std::int32_t cy, std::int32_t x,
                                          std::int32_t y) {
    records_.push_back({Record::Curve, cx - x_, cy - y_, x - cx, y - cy});
    minX_ = std::min({minX_, x_, cx, x});
    maxX_ = std::max({maxX_, x_, cx, x});
    minY_ = std::min({minY_, y_, cy, y});
    maxY_ = std::max({maxY_, y_, cy, y});
    x_ = x;
    y_ = y;
    return *this;
}

// Later addFill and addLine calls go into the new group, and body() writes its styles at this
// point in the records.
SwfShapeBuilder& SwfShapeBuilder::newStyles() {
    groups_.emplace_back();
    records_.push_back({Record::NewStyles, 0, 0, 0, 0, -1, -1, -1, int(groups_.size()) - 1});
    return *this;
}

// Puts the fill on the fill1 side and clears fill0. The outline runs right, down, left and up in
// twips and ends where it started.
SwfShapeBuilder& SwfShapeBuilder::rectangle(std::int32_t x, std::int32_t y, std::int32_t w,
                                            std::int32_t h, int fill, int line) {
    styles(0, fill, line);
    moveTo(x, y);
    lineTo(x + w, y);
    lineTo(x + w, y + h);
    lineTo(x, y + h);
    lineTo(x, y);
    return *this;
}

// Colours are RGBA from shape version 3 up and RGB below that. A gradient writes its matrix, a
// 2-bit spread, a 2-bit zero field, then a 4-bit stop count and the stops. A focal gradient adds
// its focal value as signed 8.8 fixed, so 0.5 becomes 128. Any other type is written as a bitmap
// id and matrix.
void SwfShapeBuilder::writeFill(SwfBitWriter& w, const SwfFillSpec& f) const {
    w.u8(std::uint8_t(f.type));
    const auto colour = [&](SwfColor c) {
        if (version_ >= 3)
            w.rgba(c);
        else
            w.rgb(c);
    };
    if (f.type == 0x00) {
        colour(f.color);
    } else if (f.type == 0x10 || f.type == 0x12 || f.type == 0x13) {
        w.matrix(f.gradient.matrix);
        w.ub(std::uint32_t(f.gradient.spread), 2);
        w.ub(0, 2);
        w.ub(std::uint32_t(f.gradient.stops.size()), 4);
        for (const SwfGradientStop& s : f.gradient.stops) {
            w.u8(s.ratio);
            colour(s.color);
        }
        if (f.type == 0x13)
            w.u16(std::uint16_t(std::int16_t(std::lround(f.gradient.focal * 256))));
    } else {
        w.u16(f.bitmapId);
        w.matrix(f.bitmapMatrix);
    }
}

// A count of 255 or more is written as the byte 0xFF followed by a 16-bit count. The line count is
// always one byte. From version 4, each line width is followed by the flag bits below and then an
// RGBA colour.
void SwfShapeBuilder::writeStyles(SwfBitWriter& w, const Group& g) const {
    if (g.fills.size() >= 255) {
        w.u8(0xFF);
        w.u16(std::uint16_t(g.fills.size()));
    } else {
        w.u8(std::uint8_t(g.fills.size()));
    }
    for (const SwfFillSpec& f : g.fills)
        writeFill(w, f);
    w.u8(std::uint8_t(g.lines.size()));
    for (const SwfLineSpec& l : g.lines) {
        w.u16(l.width);
        if (version_ >= 4) {
            w.ub(0, 2);  // round caps
            w.ub(0, 2);  // round joins
            w.ub(0, 1);  // no fill
            w.ub(0, 4);
            w.ub(0, 5);
            w.ub(0, 1);
            w.ub(0, 2);
            w.rgba(l.color);
        } else if (version_ >= 3) {
            w.rgba(l.color);
        } else {
            w.rgb(l.color);
        }
    }
}

// Writes the id and the bounds. Version 4 repeats the bounds as edge bounds and adds a zero flag
// byte. The style fields start with the first group's widths, and each NewStyles record switches
// to its own group's widths.
std::vector<std::uint8_t> SwfShapeBuilder::body(std::uint16_t id) const {
    SwfBitWriter w;
    w.u16(id);
    w.rect(minX_, maxX_, minY_, maxY_);
    if (version_ == 4) {
        w.rect(minX_, maxX_, minY_, maxY_);
        w.u8(0);
    }
    // Gives the bit count needed to hold `count` itself. For 1 fill this is 1 (2 > 1), and for 3
    // it is 2 (4 > 3).
    const auto bitsFor = [](std::size_t count) {
        int bits = 0;
        while ((std::size_t(1) << bits) <= count)
            ++bits;
        return bits;
    };
    // Index fields are one bit wider than needed so that a test can write an index past the end.
    const auto fieldBits = [&](const Group& g) {
        return std::pair{bitsFor(g.fills.size()) + 1, bitsFor(g.lines.size()) + 1};
    };
    writeStyles(w, groups_[0]);
    auto [fillBits, lineBits] = fieldBits(groups_[0]);
    w.ub(std::uint32_t(fillBits), 4);
    w.ub(std::uint32_t(lineBits), 4);
    for (const Record& r : records_) {
        switch (r.kind) {
            // A non-edge record: one 0 bit, then five flags (0x08 line, 0x04 fill1, 0x02 fill0).
            // Only fields with an index of 0 or more are written, each at the current width.
            case Record::Style: {
                w.ub(0, 1);
                const int flags = (r.line >= 0 ? 0x08 : 0) | (r.fill1 >= 0 ? 0x04 : 0) |
                                  (r.fill0 >= 0 ? 0x02 : 0);
                w.ub(std::uint32_t(flags), 5);
                if (r.fill0 >= 0)
                    w.ub(std::uint32_t(r.fill0), fillBits);
                if (r.fill1 >= 0)
                    w.ub(std::uint32_t(r.fill1), fillBits);
                if (r.line >= 0)
                    w.ub(std::uint32_t(r.line), lineBits);
                break;
            }
            case Record::NewStyles: {
                w.ub(0, 1);
                w.ub(0x10, 5);
                const Group& g = groups_[std::size_t(r.group)];
                writeStyles(w, g);
                std::tie(fillBits, lineBits) = fieldBits(g);
                w.ub(std::uint32_t(fillBits), 4);
                w.ub(std::uint32_t(lineBits), 4);
                break;
            }
            // A move record has flag 0x01 and gives absolute coordinates in its own 5-bit width.
            // It sets no style flags.
            case Record::Move: {
                w.ub(0, 1);
                w.ub(0x01, 5);
                const int bits =
                    std::max(SwfBitWriter::signedBits(r.a), SwfBitWriter::signedBits(r.b));
                w.ub(std::uint32_t(bits), 5);
                w.sb(r.a, bits);
                w.sb(r.b, bits);
                break;
            }
            // Edge bit 1, straight bit 1, the width minus 2 in 4 bits, and the general-line bit.
            // Both steps are then written, so no vertical or horizontal shortcut is used. The
            // width is at least 2. A step of (4000, 0) needs 13 bits and stores 11.
            case Record::Line: {
                const int bits =
                    std::max({2, SwfBitWriter::signedBits(r.a), SwfBitWriter::signedBits(r.b)});
                w.ub(1, 1);
                w.ub(1, 1);
                w.ub(std::uint32_t(bits - 2), 4);
                w.ub(1, 1);  // general line
                w.sb(r.a, bits);
                w.sb(r.b, bits);
                break;
            }
            // Edge bit 1 and straight bit 0. All four deltas share one width of at least 2.
            case Record::Curve: {
                const int bits =
                    std::max({2, SwfBitWriter::signedBits(r.a), SwfBitWriter::signedBits(r.b),
                              SwfBitWriter::signedBits(r.c), SwfBitWriter::signedBits(r.d)});
                w.ub(1, 1);
                w.ub(0, 1);
                w.ub(std::uint32_t(bits - 2), 4);
                w.sb(r.a, bits);
                w.sb(r.b, bits);
                w.sb(r.c, bits);
                w.sb(r.d, bits);
                break;
            }
        }
    }
    // Six zero bits form a non-edge record with no flags. data() pads what remains of the byte.
    w.ub(0, 6);  // end of shape
    return w.data();
}

// Short header when the body is under 63 bytes: code << 6 | length. A body of 63 bytes or more
// gets 0x3F in the low bits and a 32-bit length after it. showFrame (code 1, empty) gives bytes 40
// 00.
void SwfTagList::tag(int code, const std::vector<std::uint8_t>& body) {
    SwfBitWriter w;
    if (body.size() < 0x3F) {
        w.u16(std::uint16_t(code << 6 | int(body.size())));
    } else {
        w.u16(std::uint16_t(code << 6 | 0x3F));
        w.u32(std::uint32_t(body.size()));
    }
    w.bytes(body);
    const auto& bytes = w.data();
    data_.insert(data_.end(), bytes.begin(), bytes.end());
}

void SwfTagList::background(SwfColor c) {
    SwfBitWriter w;
    w.rgb(c);
    tag(9, w.data());
}

// The tag code depends on the builder's version: 1 gives 2, 2 gives 22, 3 gives 32, and anything
// else gives 83.
void SwfTagList::shape(std::uint16_t id, const SwfShapeBuilder& shape) {
    const int version = shape.version();
    tag(version == 1 ? 2 : version == 2 ? 22 : version == 3 ? 32 : 83, shape.body(id));
}

// The flag byte shows which optional fields follow, and they come in a fixed order: depth,
// character id, matrix, colour transform, clip depth. Version 3 adds a second flag byte of zero
// and uses tag 70 instead of 26.
void SwfTagList::place(const SwfPlaceSpec& p, int version) {
    SwfBitWriter w;
    const bool cx = p.colorMul || p.colorAdd;
    const int flags = (p.clipDepth > 0 ? 0x40 : 0) | (cx ? 0x08 : 0) | (p.matrix ? 0x04 : 0) |
                      (p.characterId ? 0x02 : 0) | (p.move ? 0x01 : 0);
    w.u8(std::uint8_t(flags));
    if (version == 3)
        w.u8(0);
    w.u16(std::uint16_t(p.depth));
    if (p.characterId)
        w.u16(p.characterId);
    if (p.matrix)
        w.matrix(*p.matrix);
    if (cx) {
        // If only one of the two parts is given, the other gets identity values: multiplier 256
        // (1.0 in 8.8) and add 0.
        const std::vector<int> mul = p.colorMul.value_or(std::vector<int>{256, 256, 256, 256});
        const std::vector<int> add = p.colorAdd.value_or(std::vector<int>{0, 0, 0, 0});
        w.colorTransform(mul.data(), add.data(), true);
    }
    if (p.clipDepth > 0)
        w.u16(std::uint16_t(p.clipDepth));
    tag(version == 3 ? 70 : 26, w.data());
}

// The older placement form: id, depth and matrix with no flags, in tag 4.
void SwfTagList::placeObject1(std::uint16_t id, int depth, const SwfMatrix& m) {
    SwfBitWriter w;
    w.u16(id);
    w.u16(std::uint16_t(depth));
    w.matrix(m);
    tag(4, w.data());
}

void SwfTagList::remove(int depth) {
    SwfBitWriter w;
    w.u16(std::uint16_t(depth));
    tag(28, w.data());
}

void SwfTagList::showFrame() {
    tag(1, {});
}

void SwfTagList::stopAction() {
    tag(12, {0x07, 0x00});
}

// The sprite body is its id, its frame count, the nested timeline's tags and a closing end tag of
// two zero bytes. It is written as tag 39.
void SwfTagList::sprite(std::uint16_t id, const SwfTagList& timeline, int frames) {
    SwfBitWriter w;
    w.u16(id);
    w.u16(std::uint16_t(frames));
    std::vector<std::uint8_t> body = w.data();
    body.insert(body.end(), timeline.data().begin(), timeline.data().end());
    body.push_back(0);  // End
    body.push_back(0);
    tag(39, body);
}

void SwfTagList::lossless(std::uint16_t id, int width, int height,
                          const std::vector<std::uint32_t>& straight, bool alpha) {
    // Pixels are written as four bytes: alpha, red, green, blue. With alpha, colours are
    // premultiplied and rounded, so red 255 at alpha 128 gives (255 * 128 + 127) / 255 = 128.
    // Without alpha, the first byte is 0 and the colours are left as they are.
    std::vector<std::uint8_t> raw;
    for (std::uint32_t p : straight) {
        const unsigned a = alpha ? p >> 24 : 255;
        const auto mul = [&](unsigned c) { return std::uint8_t(alpha ? (c * a + 127) / 255 : c); };
        raw.push_back(std::uint8_t(alpha ? a : 0));
        raw.push_back(mul(p >> 16 & 255));
        raw.push_back(mul(p >> 8 & 255));
        raw.push_back(mul(p & 255));
    }
    // The byte after the id is the format field. The compressed pixels follow the width and
    // height, in tag 36 with alpha and tag 20 without.
    SwfBitWriter w;
    w.u16(id);
    w.u8(5);
    w.u16(std::uint16_t(width));
    w.u16(std::uint16_t(height));
    w.bytes(zlibCompress(raw));
    tag(alpha ? 36 : 20, w.data());
}

// The whole picture follows the id unchanged, as tag 21.
void SwfTagList::jpeg2(std::uint16_t id, const std::vector<std::uint8_t>& picture) {
    SwfBitWriter w;
    w.u16(id);
    w.bytes(picture);
    tag(21, w.data());
}

// The 32-bit picture length tells a reader where the zlib-compressed alpha plane begins. Written
// as tag 35.
void SwfTagList::jpeg3(std::uint16_t id, const std::vector<std::uint8_t>& picture,
                       const std::vector<std::uint8_t>& alpha) {
    SwfBitWriter w;
    w.u16(id);
    w.u32(std::uint32_t(picture.size()));
    w.bytes(picture);
    w.bytes(zlibCompress(alpha));
    tag(35, w.data());
}

void SwfTagList::end() {
    tag(0, {});
}

// compressBound gives the largest size compression can produce. The output is then cut to the real
// size, and any zlib error throws.
std::vector<std::uint8_t> zlibCompress(const std::vector<std::uint8_t>& data) {
    uLongf size = compressBound(uLong(data.size()));
    std::vector<std::uint8_t> out(size);
    if (compress(out.data(), &size, data.data(), uLong(data.size())) != Z_OK)
        throw std::runtime_error("zlib compress failed");
    out.resize(size);
    return out;
}

namespace {

// LZMA as the format stores it: the 5 property bytes, then the raw stream with an end marker.
std::vector<std::uint8_t> lzmaCompress(const std::vector<std::uint8_t>& data,
                                       std::vector<std::uint8_t>* properties) {
    // Preset 6 is encoded in one call with LZMA_FINISH into a buffer 1.5 times the input plus 1024
    // bytes. Anything but stream end, including running out of room, throws.
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&z, &options) != LZMA_OK)
        throw std::runtime_error("lzma encoder failed");
    std::vector<std::uint8_t> out(data.size() + data.size() / 2 + 1024);
    z.next_in = data.data();
    z.avail_in = data.size();
    z.next_out = out.data();
    z.avail_out = out.size();
    if (lzma_code(&z, LZMA_FINISH) != LZMA_STREAM_END)
        throw std::runtime_error("lzma compress failed");
    out.resize(out.size() - z.avail_out);
    lzma_end(&z);
    // The "alone" header: 5 property bytes and an 8-byte size the format leaves out.
    properties->assign(out.begin(), out.begin() + 5);
    return std::vector<std::uint8_t>(out.begin() + 13, out.end());
}

}  // namespace

// The stage rectangle is in twips, 20 to a pixel. The rate is 8.8 fixed point, so 12 is stored as
// 3072. The tag list is closed with an end tag.
std::vector<std::uint8_t> swfFile(int stageWidthPx, int stageHeightPx, double rate, int frameCount,
                                  const SwfTagList& tags, SwfCompression compression, int version) {
    SwfBitWriter w;
    w.rect(0, stageWidthPx * 20, 0, stageHeightPx * 20);
    w.u16(std::uint16_t(std::lround(rate * 256)));
    w.u16(std::uint16_t(frameCount));
    std::vector<std::uint8_t> body = w.data();
    body.insert(body.end(), tags.data().begin(), tags.data().end());
    body.push_back(0);
    body.push_back(0);
    // The length counts the uncompressed body plus the 8-byte header, and it is written this way
    // even when the body is compressed.
    const std::uint32_t length = std::uint32_t(body.size() + 8);
    std::vector<std::uint8_t> file = {std::uint8_t(compression == SwfCompression::None   ? 'F'
                                                   : compression == SwfCompression::Zlib ? 'C'
                                                                                         : 'Z'),
                                      'W',
                                      'S',
                                      std::uint8_t(version),
                                      std::uint8_t(length),
                                      std::uint8_t(length >> 8),
                                      std::uint8_t(length >> 16),
                                      std::uint8_t(length >> 24)};
    if (compression == SwfCompression::None) {
        file.insert(file.end(), body.begin(), body.end());
    } else if (compression == SwfCompression::Zlib) {
        const auto packed = zlibCompress(body);
        file.insert(file.end(), packed.begin(), packed.end());
    } else {
        // The LZMA layout is the compressed size in 4 little-endian bytes, then the 5 property
        // bytes, then the stream.
        std::vector<std::uint8_t> properties;
        const auto packed = lzmaCompress(body, &properties);
        const std::uint32_t n = std::uint32_t(packed.size());
        const std::uint8_t sizeBytes[4] = {std::uint8_t(n), std::uint8_t(n >> 8),
                                           std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
        file.insert(file.end(), sizeBytes, sizeBytes + 4);
        file.insert(file.end(), properties.begin(), properties.end());
        file.insert(file.end(), packed.begin(), packed.end());
    }
    return file;
}

// Returns the stream's state after the write, so false means the open or the write failed.
bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
