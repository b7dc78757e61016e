#pragma once

#include <cstddef>

#include "SwfBits.h"
#include "SwfMovie.h"

// Reads the body of a DefineShape tag (versions 1 to 4) after its id: styles, edge records and
// style changes, and chains each fill's edges into closed contours. Edges on the left of an edge
// (fill style 0) are reversed so that every contour of one fill runs the same way round.
class SwfShapeReader {
public:
    // |edgeBudget| is decremented by every edge read; running out raises SwfError.
    SwfShapeReader(int version, std::size_t* edgeBudget) : version_(version), budget_(edgeBudget) {}

    SwfShape read(SwfBits& bits);

private:
    SwfFillStyle fillStyle(SwfBits& bits);
    SwfLineStyle lineStyle(SwfBits& bits);
    void styles(SwfBits& bits, SwfShapeGroup* group);

    int version_;
    std::size_t* budget_;
};
