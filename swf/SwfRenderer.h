#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "SwfMovie.h"
#include "SwfPlayer.h"

struct SwfRenderOptions {
    int width = 0;
    int height = 0;
    // Nothing behind the movie: uncovered pixels stay 0, covered ones carry their coverage.
    bool transparent = false;
    // Replaces the movie's own background colour (opaque mode only).
    std::optional<SwfColor> background;
    // Rows bottom-up, as the frames of the pipeline run.
    bool bottomUp = true;
};

// What one frame cost, and how much of a hostile display list was left out of it.
struct SwfRenderStats {
    std::size_t edgesDrawn = 0;
    int objectsDrawn = 0;
    // Placements and clip layers left out for the frame's bounds.
    int skipped = 0;
};

// Draws the current frame of a player with Cairo into a 32-bit picture (blue, green, red, alpha
// bytes, premultiplied, stride width x 4): the display list by depth, colour transforms, clip
// layers and sprites, scaled "showAll" (the whole stage, aspect kept, centred).
class SwfRenderer {
public:
    // Most objects drawn in one frame; the rest of a hostile display list is left out.
    static constexpr int MaxObjectsPerFrame = 20000;
    // Most shape edges drawn in one frame, over all placements: the reader bounds the edges of
    // the movie, but one large shape placed at thousands of depths multiplies them.
    static constexpr std::size_t MaxEdgesPerFrame = std::size_t(4) << 20;
    // Clip layers inside clip layers: each level is a group of its own over the whole content.
    static constexpr int MaxClipNesting = 64;

    // Whatever is beyond the bounds is left out, and said once on the debug output.
    static void render(const SwfPlayer& player, const SwfRenderOptions& options,
                       std::uint8_t* pixels, SwfRenderStats* stats = nullptr);

    // The "showAll" placement of |movie|'s stage in a width x height picture, top-down: stage
    // twips to picture pixels.
    static cairo_matrix_t stageToPicture(const SwfMovie& movie, int width, int height);
};

// Turns premultiplied pixels into straight ones in place (alpha 0 gives all zeros).
void swfUnpremultiply(std::uint8_t* pixels, std::size_t count);
