/*
 * Draws the current frame of a player into a caller's ARGB32 pixel buffer with Cairo. The buffer
 * is cleared or filled with the background, the stage is fitted into the picture, and a Painter
 * walks the root display list in depth order, drawing sprites by recursing into their lists and
 * shapes as even-odd filled and stroked paths. Clip layers are drawn by rendering their covered
 * objects into a group and masking it with the layer's fills. Objects, edges and clip nesting are
 * bounded per frame, and overruns are counted in the stats. swfUnpremultiply turns the
 * premultiplied result into straight alpha.
 */
#include "SwfRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "DebugOutput.h"

namespace {

// Gradients are defined on a square of this half size, centred on the origin, before their
// matrix. Patterns get the square as a unit square: Cairo's extended radial gradients draw
// nothing at all with a radius this large.
constexpr double GradientHalf = 16384.0;

// SwfMatrix a, b, c, d, tx, ty map onto Cairo's xx, yx, xy, yy, x0, y0 in that order.
cairo_matrix_t toCairo(const SwfMatrix& m) {
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.a, m.b, m.c, m.d, m.tx, m.ty);
    return c;
}

// Cairo refuses singular or non-finite matrices and then draws nothing more; such an object has
// no area anyway and is left out.
bool usable(const cairo_matrix_t& m) {
    // A determinant at or below 1e-12 in size is taken as flat.
    const double det = m.xx * m.yy - m.xy * m.yx;
    return std::isfinite(det) && std::fabs(det) > 1e-12 && std::isfinite(m.x0) &&
           std::isfinite(m.y0);
}

// Expects a non-empty contour. The path is closed only when the last edge ends where the first
// began, so open stroke runs get caps rather than a join.
void appendContour(cairo_t* cr, const SwfContour& contour) {
    const SwfEdge& first = contour.front();
    cairo_move_to(cr, first.x0, first.y0);
    for (const SwfEdge& e : contour) {
        if (e.curved) {
            // The quadratic edge as the cubic with the same curve.
            cairo_curve_to(cr, e.x0 + 2.0 / 3.0 * (e.cx - e.x0), e.y0 + 2.0 / 3.0 * (e.cy - e.y0),
                           e.x1 + 2.0 / 3.0 * (e.cx - e.x1), e.y1 + 2.0 / 3.0 * (e.cy - e.y1), e.x1,
                           e.y1);
        } else {
            cairo_line_to(cr, e.x1, e.y1);
        }
    }
    const SwfEdge& last = contour.back();
    if (last.x1 == first.x0 && last.y1 == first.y0)
        cairo_close_path(cr);
}

void setColor(cairo_t* cr, SwfColor c) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

// Premultiplied pixels after a colour transform, which works on straight colours.
std::vector<std::uint32_t> transformedPixels(const SwfBitmap& bitmap, const SwfColorTransform& t) {
    // Each pixel is unpremultiplied with rounding, transformed, and premultiplied again. A channel
    // of 64 at alpha 128 becomes (64 * 255 + 64) / 128 = 128. A pixel with alpha 0 has no colour
    // to recover, so its channels keep SwfColor's defaults before the transform.
    std::vector<std::uint32_t> out(bitmap.pixels.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint32_t p = bitmap.pixels[i];
        const unsigned a = p >> 24;
        SwfColor c;
        c.a = std::uint8_t(a);
        if (a > 0) {
            c.r = std::uint8_t(std::min(255u, ((p >> 16 & 255) * 255 + a / 2) / a));
            c.g = std::uint8_t(std::min(255u, ((p >> 8 & 255) * 255 + a / 2) / a));
            c.b = std::uint8_t(std::min(255u, ((p & 255) * 255 + a / 2) / a));
        }
        const SwfColor r = t.apply(c);
        const auto mul = [&](unsigned v) { return (v * r.a + 127) / 255; };
        out[i] = std::uint32_t(r.a) << 24 | mul(r.r) << 16 | mul(r.g) << 8 | mul(r.b);
    }
    return out;
}

// Says once per process that a movie went beyond a frame's bounds.
void sayBeyondBounds(const char* what) {
    // The static flag is shared by every renderer and thread, so the line appears at most once per
    // process.
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        debugOutput("SwfRenderer: %s; the rest is left out of each frame", what);
}

// One painter serves one frame: its object count, stats and edge cache all start empty.
class Painter {
public:
    Painter(cairo_t* cr, const SwfMovie& movie) : cr_(cr), movie_(movie) {}

    void drawList(const std::map<int, SwfDisplayObject>& list, const SwfColorTransform& cx,
                  bool mask, int nesting) {
        drawRange(list.begin(), list.end(), cx, mask, nesting, 0);
    }

    const SwfRenderStats& stats() const { return stats_; }

private:
    using Iterator = std::map<int, SwfDisplayObject>::const_iterator;

    // An object whose clip depth is above its own depth is a clip layer: objects after it up to
    // and including its clip depth are drawn only inside its fills. A layer at depth 3 with clip
    // depth 6 masks depths 4, 5 and 6; depth 7 is drawn normally. Clips inside that range recurse
    // one clip level deeper.
    void drawRange(Iterator it, Iterator end, const SwfColorTransform& cx, bool mask, int nesting,
                   int clipNesting) {
        while (it != end) {
            const int depth = it->first;
            const SwfDisplayObject& object = it->second;
            ++it;
            if (object.clipDepth <= depth) {
                drawObject(object, cx, mask, nesting);
                continue;
            }
            // A clip layer: the objects up to its clip depth show only inside its fills.
            Iterator last = it;
            while (last != end && last->first <= object.clipDepth)
                ++last;
            if (clipNesting >= SwfRenderer::MaxClipNesting) {
                sayBeyondBounds("clip layers nest deeper than the frame's bound");
                ++stats_.skipped;
                // Past the bound the clip layer and everything it covers are left out.
                it = last;
                continue;
            }
            cairo_push_group(cr_);
            drawRange(it, last, cx, mask, nesting, clipNesting + 1);
            cairo_pattern_t* content = cairo_pop_group(cr_);
            // An alpha-only group with the layer drawn as mask, so only its coverage matters.
            cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
            drawObject(object, cx, true, nesting);
            cairo_pattern_t* shape = cairo_pop_group(cr_);
            cairo_set_source(cr_, content);
            cairo_mask(cr_, shape);
            cairo_pattern_destroy(shape);
            cairo_pattern_destroy(content);
            it = last;
        }
    }

    void drawObject(const SwfDisplayObject& object, const SwfColorTransform& outer, bool mask,
                    int nesting) {
        // objects_ counts every call, rejected ones included, so the bound holds however deep the
        // sprites nest.
        if (++objects_ > SwfRenderer::MaxObjectsPerFrame || nesting > SwfInstanceBudget::MaxNesting)
            return;
        ++stats_.objectsDrawn;
        const cairo_matrix_t m = toCairo(object.matrix);
        if (!usable(m))
            return;
        // The parent's colour transform is combined with the object's own before anything is
        // drawn.
        const SwfColorTransform cx = outer.after(object.colorTransform);
        cairo_save(cr_);
        cairo_transform(cr_, &m);
        // A character that is neither a sprite instance nor a shape draws nothing.
        if (object.sprite) {
            drawList(object.sprite->displayList(), cx, mask, nesting + 1);
        } else if (const auto shape = movie_.shapes.find(object.characterId);
                   shape != movie_.shapes.end()) {
            drawShape(*shape->second, cx, mask);
        }
        cairo_restore(cr_);
    }

    void drawShape(const SwfShape& shape, const SwfColorTransform& cx, bool mask) {
        const std::size_t edges = edgesOf(shape);
        // The comparison is written as a subtraction because edgesDrawn never exceeds the bound,
        // so it cannot underflow: with 100 edges left, a 150-edge shape is skipped whole.
        if (edges > SwfRenderer::MaxEdgesPerFrame - stats_.edgesDrawn) {
            sayBeyondBounds("shapes drawn in one frame exceed its bound of edges");
            ++stats_.skipped;
            return;
        }
        stats_.edgesDrawn += edges;
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
        for (const SwfShapeGroup& group : shape.groups) {
            for (const auto& [index, contours] : group.fillPaths) {
                cairo_new_path(cr_);
                for (const SwfContour& contour : contours)
                    appendContour(cr_, contour);
                if (mask) {
                    cairo_set_source_rgba(cr_, 0, 0, 0, 1);
                    cairo_fill(cr_);
                } else {
                    // Fill and line indexes are 1-based into the group's style lists.
                    paintWith(group.fills[std::size_t(index - 1)], cx, cairo_fill);
                }
            }
            if (mask)
                continue;  // a clip layer clips by its fills alone
            for (const auto& [index, runs] : group.linePaths)
                stroke(group.lines[std::size_t(index - 1)], runs, cx);
        }
        cairo_new_path(cr_);
    }

    void stroke(const SwfLineStyle& line, const std::vector<SwfContour>& runs,
                const SwfColorTransform& cx) {
        cairo_new_path(cr_);
        for (const SwfContour& run : runs)
            appendContour(cr_, run);
        // Thin lines stay one pixel wide at any scale, as hairlines do.
        double px = 1, py = 0;
        // The device-to-user length of a one-pixel step along device x is one pixel in user units;
        // at 1/20 pixel per twip it is 20, so narrower lines widen to 20.
        cairo_device_to_user_distance(cr_, &px, &py);
        const double pixel = std::hypot(px, py);
        cairo_set_line_width(cr_, std::max<double>(line.width, pixel));
        // Only the start cap is used, for both ends: 1 is butt, 2 square, anything else round.
        cairo_set_line_cap(cr_, line.startCap == 1   ? CAIRO_LINE_CAP_BUTT
                                : line.startCap == 2 ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr_, line.join == 1   ? CAIRO_LINE_JOIN_BEVEL
                                 : line.join == 2 ? CAIRO_LINE_JOIN_MITER
                                                  : CAIRO_LINE_JOIN_ROUND);
        cairo_set_miter_limit(cr_, std::clamp(line.miterLimit, 1.0, 100.0));
        if (line.hasFill) {
            paintWith(line.fill, cx, cairo_stroke);
        } else {
            setColor(cr_, cx.apply(line.color));
            cairo_stroke(cr_);
        }
    }

    // Runs |draw| (fill or stroke) on the current path with |fill| as the source. A fill that
    // cannot be drawn (a missing bitmap, a flat matrix) only clears the path.
    void paintWith(const SwfFillStyle& fill, const SwfColorTransform& cx, void (*draw)(cairo_t*)) {
        if (fill.type == SwfFillStyle::Type::Solid) {
            setColor(cr_, cx.apply(fill.color));
            draw(cr_);
            return;
        }
        cairo_matrix_t inverse = toCairo(fill.matrix);
        // Cairo's patterns are set up on a unit square, a linear gradient from -1 to 1 and a
        // radial one of radius 1, so the matrix is scaled by GradientHalf: gradient x 16384 lands
        // at pattern x 1. The result is inverted because a pattern matrix maps user space to
        // pattern space.
        if (fill.type != SwfFillStyle::Type::Bitmap)
            cairo_matrix_scale(&inverse, GradientHalf, GradientHalf);
        if (!usable(inverse) || cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) {
            cairo_new_path(cr_);
            return;
        }
        cairo_pattern_t* pattern = nullptr;
        std::vector<std::uint32_t> recoloured;
        cairo_surface_t* surface = nullptr;
        if (fill.type == SwfFillStyle::Type::Bitmap) {
            const auto it = movie_.bitmaps.find(fill.bitmapId);
            if (it == movie_.bitmaps.end()) {
                cairo_new_path(cr_);
                return;
            }
            const SwfBitmap& bitmap = *it->second;
            const std::uint32_t* pixels = bitmap.pixels.data();
            // A recoloured copy is made only when the transform changes something; it must outlive
            // the surface, which is destroyed below before the function returns.
            if (!cx.isIdentity()) {
                recoloured = transformedPixels(bitmap, cx);
                pixels = recoloured.data();
            }
            // The surface wraps the pixels in place with a stride of four bytes per pixel.
            surface = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels)),
                CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height, bitmap.width * 4);
            pattern = cairo_pattern_create_for_surface(surface);
            cairo_pattern_set_extend(pattern, fill.repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(pattern,
                                     fill.smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
        } else {
            if (fill.type == SwfFillStyle::Type::Linear)
                pattern = cairo_pattern_create_linear(-1, 0, 1, 0);
            else
                pattern = cairo_pattern_create_radial(fill.focal, 0, 0, 0, 0, 1);
            for (const SwfGradientStop& stop : fill.stops) {
                const SwfColor c = cx.apply(stop.color);
                cairo_pattern_add_color_stop_rgba(pattern, stop.ratio / 255.0, c.r / 255.0,
                                                  c.g / 255.0, c.b / 255.0, c.a / 255.0);
            }
            // Spread 1 reflects, 2 repeats, anything else pads.
            cairo_pattern_set_extend(pattern, fill.spread == 1   ? CAIRO_EXTEND_REFLECT
                                              : fill.spread == 2 ? CAIRO_EXTEND_REPEAT
                                                                 : CAIRO_EXTEND_PAD);
        }
        cairo_pattern_set_matrix(pattern, &inverse);
        cairo_set_source(cr_, pattern);
        draw(cr_);
        // The context lets go of the pattern before the pixels behind it go.
        cairo_set_source_rgba(cr_, 0, 0, 0, 0);
        cairo_pattern_destroy(pattern);
        if (surface != nullptr)
            cairo_surface_destroy(surface);
    }

    // Counted once per shape and frame: a shape may be placed thousands of times.
    std::size_t edgesOf(const SwfShape& shape) {
        // Cached per shape for the life of the painter, so a shape placed many times is counted
        // only once per frame.
        const auto emplaced = edgeCounts_.try_emplace(&shape, 0);
        std::size_t& edges = emplaced.first->second;
        if (emplaced.second) {
            const auto count = [&edges](const auto& paths) {
                for (const auto& [index, contours] : paths)
                    for (const SwfContour& contour : contours)
                        edges += contour.size();
            };
            for (const SwfShapeGroup& group : shape.groups) {
                count(group.fillPaths);
                count(group.linePaths);
            }
        }
        return edges;
    }

    cairo_t* cr_;
    const SwfMovie& movie_;
    int objects_ = 0;
    SwfRenderStats stats_;
    std::unordered_map<const SwfShape*, std::size_t> edgeCounts_;
};

}  // namespace

// Fits the stage into the picture keeping its aspect and centring it, then scales twips to pixels
// and moves the stage's corner to the origin. A 550 by 400 pixel stage in 1100 by 1000 gets scale
// min(2, 2.5) = 2 and a vertical offset of (1000 - 800) / 2 = 100.
cairo_matrix_t SwfRenderer::stageToPicture(const SwfMovie& movie, int width, int height) {
    const double stageW = movie.stageWidthPixels(), stageH = movie.stageHeightPixels();
    const double scale = std::min(width / stageW, height / stageH);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, (width - stageW * scale) / 2, (height - stageH * scale) / 2);
    cairo_matrix_scale(&m, scale / 20.0, scale / 20.0);
    cairo_matrix_translate(&m, -movie.stage.xMin, -movie.stage.yMin);
    return m;
}

// The buffer must hold width * height * 4 bytes with a stride of width * 4; nothing is drawn when
// it is null or a side is not positive.
void SwfRenderer::render(const SwfPlayer& player, const SwfRenderOptions& options,
                         std::uint8_t* pixels, SwfRenderStats* stats) {
    const int w = options.width, h = options.height;
    if (pixels == nullptr || w <= 0 || h <= 0)
        return;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(surface);
    const SwfMovie& movie = player.movie();
    if (options.transparent) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    } else {
        setColor(cr, options.background.value_or(movie.background));
        // SOURCE replaces the buffer's old contents with the background, alpha included, instead
        // of blending over them.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    if (options.bottomUp) {
        // Flips the picture vertically for callers that want the bottom row first.
        cairo_translate(cr, 0, h);
        cairo_scale(cr, 1, -1);
    }
    const cairo_matrix_t stage = stageToPicture(movie, w, h);
    cairo_transform(cr, &stage);
    Painter painter(cr, movie);
    painter.drawList(player.root().displayList(), SwfColorTransform{}, false, 0);
    if (stats)
        *stats = painter.stats();
    cairo_destroy(cr);
    // Flushing makes sure every drawing has reached the caller's buffer before the surface lets go
    // of it.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

// Turns premultiplied pixels back into straight colour: a channel of 64 at alpha 128 becomes 128.
// Opaque pixels are left as they are, and fully transparent ones get colour 0.
void swfUnpremultiply(std::uint8_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = pixels + i * 4;
        const unsigned a = p[3];
        if (a == 255)
            continue;
        if (a == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        for (int c = 0; c < 3; ++c)
            p[c] = std::uint8_t(std::min(255u, (p[c] * 255u + a / 2) / a));
    }
}
