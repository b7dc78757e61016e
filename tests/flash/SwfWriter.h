#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SwfMovie.h"

// Writes SWF files for the tests, straight from the file format: bit fields, records and tags.
// It shares nothing with the reader but the plain value types.

class SwfBitWriter {
public:
    void ub(std::uint32_t value, int bits);
    void sb(std::int32_t value, int bits);
    void align();
    void u8(std::uint8_t v);
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void bytes(const std::vector<std::uint8_t>& data);
    void rect(std::int32_t xMin, std::int32_t xMax, std::int32_t yMin, std::int32_t yMax);
    void matrix(const SwfMatrix& m);
    void rgb(SwfColor c);
    void rgba(SwfColor c);
    // Multipliers in 1/256, additions in 0..255 units.
    void colorTransform(const int mul[4], const int add[4], bool withAlpha);

    const std::vector<std::uint8_t>& data();

    // Bits for a signed value, sign included.
    static int signedBits(std::int32_t v);

private:
    std::vector<std::uint8_t> out_;
    std::uint8_t pending_ = 0;
    int used_ = 0;
};

struct SwfGradientSpec {
    int type = 0x10;  // 0x10 linear, 0x12 radial, 0x13 focal
    SwfMatrix matrix;
    std::vector<SwfGradientStop> stops;
    int spread = 0;
    double focal = 0;
};

struct SwfFillSpec {
    int type = 0x00;  // 0x00 solid, 0x10/0x12/0x13 gradients, 0x40 to 0x43 bitmaps
    SwfColor color;
    SwfGradientSpec gradient;
    std::uint16_t bitmapId = 0;
    SwfMatrix bitmapMatrix;

    static SwfFillSpec solid(SwfColor c);
    static SwfFillSpec gradientFill(SwfGradientSpec g);
    static SwfFillSpec bitmap(std::uint16_t id, SwfMatrix m, int type = 0x41);
};

struct SwfLineSpec {
    std::uint16_t width = 20;
    SwfColor color;
};

// The styles and edge records of one DefineShape, in twips.
class SwfShapeBuilder {
public:
    explicit SwfShapeBuilder(int version = 3) : version_(version) {}

    int addFill(const SwfFillSpec& fill);  // 1-based index
    int addLine(const SwfLineSpec& line);  // 1-based index
    SwfShapeBuilder& styles(int fill0, int fill1, int line);
    SwfShapeBuilder& moveTo(std::int32_t x, std::int32_t y);
    SwfShapeBuilder& lineTo(std::int32_t x, std::int32_t y);
    SwfShapeBuilder& curveTo(std::int32_t cx, std::int32_t cy, std::int32_t x, std::int32_t y);
    // Starts a new style group; the following addFill/addLine calls fill it.
    SwfShapeBuilder& newStyles();
    // An axis-aligned rectangle drawn clockwise (on screen) with |fill| on its right.
    SwfShapeBuilder& rectangle(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                               int fill, int line = 0);
    // Raw bits for a style index: writes |index| even when no such style exists.
    SwfShapeBuilder& forceFill1(int index);

    std::vector<std::uint8_t> body(std::uint16_t id) const;
    int version() const { return version_; }

private:
    struct Record {
        enum Kind { Style, Move, Line, Curve, NewStyles } kind;
        std::int32_t a = 0, b = 0, c = 0, d = 0;
        int fill0 = -1, fill1 = -1, line = -1;
        int group = 0;
    };
    struct Group {
        std::vector<SwfFillSpec> fills;
        std::vector<SwfLineSpec> lines;
    };
    void writeFill(SwfBitWriter& w, const SwfFillSpec& f) const;
    void writeStyles(SwfBitWriter& w, const Group& g) const;

    int version_;
    std::vector<Group> groups_{1};
    std::vector<Record> records_;
    std::int32_t x_ = 0, y_ = 0;
    std::int32_t minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
};

struct SwfPlaceSpec {
    int depth = 1;
    std::uint16_t characterId = 0;  // 0: no character (a move)
    bool move = false;
    std::optional<SwfMatrix> matrix;
    std::optional<std::vector<int>> colorMul;  // four values in 1/256
    std::optional<std::vector<int>> colorAdd;  // four values
    int clipDepth = 0;
};

// A tag list: the root timeline of a movie or the body of a sprite.
class SwfTagList {
public:
    void tag(int code, const std::vector<std::uint8_t>& body);
    void background(SwfColor c);
    void shape(std::uint16_t id, const SwfShapeBuilder& shape);
    void place(const SwfPlaceSpec& p, int version = 2);  // PlaceObject2 or 3
    void placeObject1(std::uint16_t id, int depth, const SwfMatrix& m);
    void remove(int depth);
    void showFrame();
    void stopAction();
    void sprite(std::uint16_t id, const SwfTagList& timeline, int frames);
    // |straight| is width x height 0xAARRGGBB pixels, straight alpha.
    void lossless(std::uint16_t id, int width, int height,
                  const std::vector<std::uint32_t>& straight, bool alpha);
    void jpeg2(std::uint16_t id, const std::vector<std::uint8_t>& picture);
    void jpeg3(std::uint16_t id, const std::vector<std::uint8_t>& picture,
               const std::vector<std::uint8_t>& alpha);
    void end();

    const std::vector<std::uint8_t>& data() const { return data_; }

private:
    std::vector<std::uint8_t> data_;
};

enum class SwfCompression { None, Zlib, Lzma };

// A whole file: header, stage, rate, the header's frame count, then the tags (End appended).
std::vector<std::uint8_t> swfFile(int stageWidthPx, int stageHeightPx, double rate, int frameCount,
                                  const SwfTagList& tags,
                                  SwfCompression compression = SwfCompression::None,
                                  int version = 10);

std::vector<std::uint8_t> zlibCompress(const std::vector<std::uint8_t>& data);

bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
