// Any bytes as a SWF file: read within small budgets, then played and drawn for a few frames,
// opaque and transparent, so that the player and renderer meet whatever the reader lets through.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "SwfPlayer.h"
#include "SwfReader.h"
#include "SwfRenderer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SwfLimits limits;
    limits.maxMovieBytes = 4u << 20;
    limits.maxBitmapPixels = 1u << 20;
    limits.maxEdges = 1u << 16;
    limits.maxTags = 1u << 14;
    SwfReader reader(limits);
    const auto movie = reader.read(data, size);
    if (!movie)
        return 0;
    SwfPlayer player(movie);
    std::vector<std::uint8_t> pixels(48 * 36 * 4);
    for (int frame = 0; frame < 3; ++frame) {
        SwfRenderOptions options;
        options.width = 48;
        options.height = 36;
        options.transparent = frame == 1;
        SwfRenderer::render(player, options, pixels.data());
        player.advance();
    }
    return 0;
}
