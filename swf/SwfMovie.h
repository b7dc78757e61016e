#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// What the reader keeps of a SWF file: the stage, the rate, the dictionary of characters and the
// root timeline. Coordinates are twips (1/20 pixel) as the file gives them.

struct SwfColor {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const SwfColor&) const = default;
};

struct SwfRect {
    std::int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    std::int32_t width() const { return xMax - xMin; }
    std::int32_t height() const { return yMax - yMin; }
};

// x' = a x + c y + tx, y' = b x + d y + ty.
struct SwfMatrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const SwfMatrix&) const = default;
};

// c' = c * mul + add per channel (red, green, blue, alpha), add in 0..255 units.
struct SwfColorTransform {
    double mul[4] = {1, 1, 1, 1};
    double add[4] = {0, 0, 0, 0};
    bool isIdentity() const {
        return mul[0] == 1 && mul[1] == 1 && mul[2] == 1 && mul[3] == 1 && add[0] == 0 &&
               add[1] == 0 && add[2] == 0 && add[3] == 0;
    }
    SwfColor apply(SwfColor c) const;
    // This transform applied after |inner|.
    SwfColorTransform after(const SwfColorTransform& inner) const;
};

struct SwfGradientStop {
    std::uint8_t ratio = 0;
    SwfColor color;
};

struct SwfFillStyle {
    enum class Type { Solid, Linear, Radial, Focal, Bitmap };
    Type type = Type::Solid;
    SwfColor color;
    SwfMatrix matrix;  // gradient square or bitmap pixels to shape space
    std::vector<SwfGradientStop> stops;
    int spread = 0;  // 0 pad, 1 reflect, 2 repeat
    double focal = 0;
    std::uint16_t bitmapId = 0;
    bool repeat = true;
    bool smooth = true;
};

struct SwfLineStyle {
    std::uint16_t width = 20;
    SwfColor color;
    int startCap = 0;  // 0 round, 1 none, 2 square
    int join = 0;      // 0 round, 1 bevel, 2 miter
    double miterLimit = 3;
    bool hasFill = false;
    SwfFillStyle fill;
};

struct SwfEdge {
    std::int32_t x0 = 0, y0 = 0, cx = 0, cy = 0, x1 = 0, y1 = 0;
    bool curved = false;
};

// One closed outline of a fill, or one open run of a line, edge after edge.
using SwfContour = std::vector<SwfEdge>;

// The styles of one style group and the outlines drawn with them. Fill outlines are already
// chained into contours; an index past the styles never reaches this point.
struct SwfShapeGroup {
    std::vector<SwfFillStyle> fills;
    std::vector<SwfLineStyle> lines;
    std::vector<std::pair<int, std::vector<SwfContour>>> fillPaths;  // fill index, contours
    std::vector<std::pair<int, std::vector<SwfContour>>> linePaths;  // line index, runs
};

struct SwfShape {
    SwfRect bounds;
    std::vector<SwfShapeGroup> groups;
};

// A bitmap as Cairo draws it: premultiplied 32-bit pixels, native byte order, top-down rows.
struct SwfBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// One change of the display list: a placement, a move, or the removal of a depth.
struct SwfPlace {
    int depth = 0;
    bool remove = false;
    bool move = false;  // modifies the object already at depth
    std::uint16_t characterId = 0;
    bool hasCharacter = false;
    bool hasMatrix = false;
    SwfMatrix matrix;
    bool hasColorTransform = false;
    SwfColorTransform colorTransform;
    bool hasRatio = false;
    std::uint16_t ratio = 0;
    int clipDepth = 0;  // 0: no clip layer
};

struct SwfFrame {
    std::vector<SwfPlace> changes;  // in file order
    bool stop = false;              // the frame's actions stop the timeline
};

struct SwfTimeline {
    std::vector<SwfFrame> frames;
};

struct SwfSprite {
    SwfTimeline timeline;
};

struct SwfMovie {
    int version = 0;
    SwfRect stage;
    double frameRate = 12;
    int headerFrameCount = 0;
    bool hasBackground = false;
    SwfColor background{255, 255, 255, 255};
    std::map<std::uint16_t, std::shared_ptr<const SwfShape>> shapes;
    std::map<std::uint16_t, std::shared_ptr<const SwfSprite>> sprites;
    std::map<std::uint16_t, std::shared_ptr<const SwfBitmap>> bitmaps;
    SwfTimeline root;

    int totalFrames() const { return root.frames.empty() ? 1 : int(root.frames.size()); }
    double stageWidthPixels() const { return stage.width() / 20.0; }
    double stageHeightPixels() const { return stage.height() / 20.0; }
};
