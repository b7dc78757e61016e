/*
 * Parses a shape definition's style tables and edge records into an SwfShape made of style groups.
 * read() walks the records and moves a pen position. styles() fills each group's style lists
 * through fillStyle() and lineStyle(). The add lambda files each edge under the fill and line
 * styles selected at that moment, in a GroupEdges. finish() runs at every new-styles record and at
 * the end: it turns fill edges into contours with chain() and line edges into runs. The edge
 * budget is reached through a pointer, so it is shared by every shape read with the same counter.
 */
#include "SwfShapeReader.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace {

// Puts x in the high 32 bits and y in the low 32. Casting through uint32 keeps negative
// coordinates distinct, so (-1, 2) gives 0xFFFFFFFF00000002.
std::uint64_t pointKey(std::int32_t x, std::int32_t y) {
    return std::uint64_t(std::uint32_t(x)) << 32 | std::uint32_t(y);
}

// Swaps the two end points and keeps the control point. A curve reversed this way traces the same
// arc backwards.
SwfEdge reversed(const SwfEdge& e) {
    SwfEdge r = e;
    r.x0 = e.x1;
    r.y0 = e.y1;
    r.x1 = e.x0;
    r.y1 = e.y0;
    return r;
}

// Joins edges end to start into contours; an edge whose end meets no other start leaves its
// contour open, and the fill closes it with a straight line.
std::vector<SwfContour> chain(const std::vector<SwfEdge>& edges) {
    // The lists are filled from the last edge down, so each list's back() is its lowest edge
    // index. Popping from the back therefore follows edges in file order when several start at one
    // point.
    std::map<std::uint64_t, std::vector<std::size_t>> byStart;
    for (std::size_t i = edges.size(); i-- > 0;)
        byStart[pointKey(edges[i].x0, edges[i].y0)].push_back(i);
    std::vector<bool> used(edges.size(), false);
    std::vector<SwfContour> contours;
    for (std::size_t first = 0; first < edges.size(); ++first) {
        if (used[first])
            continue;
        SwfContour contour;
        std::size_t at = first;
        for (;;) {
            used[at] = true;
            contour.push_back(edges[at]);
            const SwfEdge& last = contour.back();
            // A contour ends once it is back at its first point, even if more edges start there.
            // Those edges begin contours of their own later in the outer loop.
            if (last.x1 == contour.front().x0 && last.y1 == contour.front().y0)
                break;
            auto it = byStart.find(pointKey(last.x1, last.y1));
            if (it == byStart.end())
                break;
            auto& candidates = it->second;
            // Used edges are dropped lazily, only when a lookup reaches them. An edge already
            // taken by an earlier contour is never chained twice.
            while (!candidates.empty() && used[candidates.back()])
                candidates.pop_back();
            if (candidates.empty())
                break;
            at = candidates.back();
            candidates.pop_back();
        }
        contours.push_back(std::move(contour));
    }
    return contours;
}

// The edges of one style group while its records are read.
struct GroupEdges {
    std::map<int, std::vector<SwfEdge>> fills;
    std::map<int, std::vector<SwfEdge>> lines;
};

// The group is taken by value and moved into the shape. The fill and line maps are ordered by
// style index, so paths come out in ascending index order.
void finish(SwfShapeGroup group, GroupEdges& edges, SwfShape* shape) {
    for (auto& [index, list] : edges.fills)
        group.fillPaths.emplace_back(index, chain(list));
    for (auto& [index, list] : edges.lines) {
        // A line keeps its edges' order; a gap starts a new run.
        std::vector<SwfContour> runs;
        for (const SwfEdge& e : list) {
            // A new run starts whenever an edge does not begin where the previous one ended. For
            // example, edges (0,0)->(5,0), (5,0)->(5,5), (9,9)->(9,0) make two runs.
            if (runs.empty() || runs.back().back().x1 != e.x0 || runs.back().back().y1 != e.y0)
                runs.emplace_back();
            runs.back().push_back(e);
        }
        group.linePaths.emplace_back(index, std::move(runs));
    }
    // Clears the maps for the next group, because read() keeps using the same GroupEdges after a
    // new-styles record.
    edges = {};
    if (!group.fillPaths.empty() || !group.linePaths.empty())
        shape->groups.push_back(std::move(group));
}

}  // namespace

SwfFillStyle SwfShapeReader::fillStyle(SwfBits& bits) {
    SwfFillStyle f;
    const int type = bits.u8();
    if (type == 0x00) {
        f.type = SwfFillStyle::Type::Solid;
        // Shapes of version 3 and up store four-byte colours with alpha; earlier ones store three
        // bytes.
        f.color = version_ >= 3 ? bits.rgba() : bits.rgb();
    } else if (type == 0x10 || type == 0x12 || type == 0x13) {
        f.type = type == 0x10   ? SwfFillStyle::Type::Linear
                 : type == 0x12 ? SwfFillStyle::Type::Radial
                                : SwfFillStyle::Type::Focal;
        f.matrix = bits.matrix();
        f.spread = int(bits.ub(2));
        bits.ub(2);  // interpolation: drawn in sRGB either way
        // The stop count is a 4-bit field, so a gradient has at most 15 stops. Zero stops is
        // rejected after they are read.
        const int count = int(bits.ub(4));
        for (int i = 0; i < count; ++i) {
            SwfGradientStop stop;
            stop.ratio = bits.u8();
            stop.color = version_ >= 3 ? bits.rgba() : bits.rgb();
            f.stops.push_back(stop);
        }
        if (count == 0)
            throw SwfError("gradient without colours");
        if (f.type == SwfFillStyle::Type::Focal)
            f.focal = std::clamp(bits.fixed8(), -1.0, 1.0);
    } else if (type >= 0x40 && type <= 0x43) {
        f.type = SwfFillStyle::Type::Bitmap;
        f.bitmapId = bits.u16();
        f.matrix = bits.matrix();
        // Of the four bitmap codes, 0x40 both repeats and smooths, 0x41 smooths only, 0x42 repeats
        // only, and 0x43 does neither.
        f.repeat = type == 0x40 || type == 0x42;
        f.smooth = type == 0x40 || type == 0x41;
    } else {
        throw SwfError("unknown fill style type " + std::to_string(type));
    }
    return f;
}

SwfLineStyle SwfShapeReader::lineStyle(SwfBits& bits) {
    SwfLineStyle l;
    l.width = bits.u16();
    // Before version 4 a line style is only a width and a colour. The bit fields below are read
    // only from version 4 on.
    if (version_ < 4) {
        l.color = version_ >= 3 ? bits.rgba() : bits.rgb();
        return l;
    }
    l.startCap = int(bits.ub(2));
    l.join = int(bits.ub(2));
    l.hasFill = bits.ub(1) != 0;
    bits.ub(4);  // scaling and hinting flags
    bits.ub(5);  // reserved
    bits.ub(1);  // no close
    bits.ub(2);  // end cap: drawn like the start cap
    // A miter limit is present only for join value 2. A line with a fill reads a full fill style
    // in place of a colour.
    if (l.join == 2)
        l.miterLimit = bits.fixed8();
    if (l.hasFill)
        l.fill = fillStyle(bits);
    else
        l.color = bits.rgba();
    return l;
}

void SwfShapeReader::styles(SwfBits& bits, SwfShapeGroup* group) {
    // The 0xFF escape to a 16-bit count applies to fill counts only from version 2. Line counts
    // always take the escape.
    int fills = bits.u8();
    if (fills == 0xFF && version_ >= 2)
        fills = bits.u16();
    for (int i = 0; i < fills; ++i)
        group->fills.push_back(fillStyle(bits));
    int lines = bits.u8();
    if (lines == 0xFF)
        lines = bits.u16();
    for (int i = 0; i < lines; ++i)
        group->lines.push_back(lineStyle(bits));
}

SwfShape SwfShapeReader::read(SwfBits& bits) {
    SwfShape shape;
    shape.bounds = bits.rect();
    // Version 4 shapes carry a second rectangle and a flags byte, which are read past here.
    if (version_ == 4) {
        bits.rect();  // edge bounds
        bits.u8();    // winding and stroke scaling flags
    }
    SwfShapeGroup group;
    GroupEdges edges;
    styles(bits, &group);
    int fillBits = int(bits.ub(4));
    int lineBits = int(bits.ub(4));
    std::int32_t x = 0, y = 0;
    int fill0 = 0, fill1 = 0, line = 0;
    // Style indices start at 1 because 0 means "no style". An index equal to the list's size is
    // therefore still valid, and only larger ones throw.
    const auto checked = [](std::uint32_t index, std::size_t count, const char* what) {
        if (index > count)
            throw SwfError(std::string(what) + " style index out of range");
        return int(index);
    };
    // Every edge costs one unit of budget, whichever styles it goes to. One edge can be stored up
    // to three times: reversed for fill0, as read for fill1, and for the line.
    const auto add = [&](const SwfEdge& e) {
        if (*budget_ == 0)
            throw SwfError("too many shape edges");
        --*budget_;
        if (fill0)
            edges.fills[fill0].push_back(reversed(e));
        if (fill1)
            edges.fills[fill1].push_back(e);
        if (line)
            edges.lines[line].push_back(e);
    };
    for (;;) {
        // A leading 0 bit marks a style-change record, and five zero flag bits end the records. A
        // leading 1 bit marks an edge.
        if (bits.ub(1) == 0) {
            const int flags = int(bits.ub(5));
            if (flags == 0)
                break;
            if (flags & 0x01) {
                // A move sets absolute coordinates, unlike edge deltas, and both use the same
                // n-bit width.
                const int n = int(bits.ub(5));
                x = bits.sb(n);
                y = bits.sb(n);
            }
            if (flags & 0x02)
                fill0 = checked(bits.ub(fillBits), group.fills.size(), "fill");
            if (flags & 0x04)
                fill1 = checked(bits.ub(fillBits), group.fills.size(), "fill");
            if (flags & 0x08)
                line = checked(bits.ub(lineBits), group.lines.size(), "line");
            // A new-styles record closes the current group first, because its indices refer to the
            // old style lists. It then reads fresh lists and bit widths and clears all three
            // selections.
            if ((flags & 0x10) && version_ >= 2) {
                finish(std::move(group), edges, &shape);
                group = {};
                bits.align();
                styles(bits, &group);
                fillBits = int(bits.ub(4));
                lineBits = int(bits.ub(4));
                fill0 = fill1 = line = 0;
            }
            continue;
        }
        SwfEdge e;
        e.x0 = x;
        e.y0 = y;
        // For straight edges, the general-line bit gives both deltas; otherwise the vertical bit
        // picks dy alone or dx alone. A width nibble of 3 gives 5-bit deltas.
        if (bits.ub(1)) {
            const int n = int(bits.ub(4)) + 2;
            std::int32_t dx = 0, dy = 0;
            if (bits.ub(1)) {
                dx = bits.sb(n);
                dy = bits.sb(n);
            } else if (bits.ub(1)) {
                dy = bits.sb(n);
            } else {
                dx = bits.sb(n);
            }
            e.x1 = x + dx;
            e.y1 = y + dy;
        } else {
            const int n = int(bits.ub(4)) + 2;
            e.curved = true;
            // The control point is relative to the pen, and the anchor is relative to the control
            // point. From (10,0) with deltas (4,6) then (2,-1), the control point is (14,6) and
            // the end is (16,5).
            e.cx = x + bits.sb(n);
            e.cy = y + bits.sb(n);
            e.x1 = e.cx + bits.sb(n);
            e.y1 = e.cy + bits.sb(n);
        }
        x = e.x1;
        y = e.y1;
        add(e);
    }
    // The last group is closed when the end record is reached. A group with no paths is not added
    // to the shape.
    finish(std::move(group), edges, &shape);
    return shape;
}
