/*
 * Builds a shared colour-frame test movie, pumps the thread-default GLib main context, and writes
 * test bytes into a temp folder. The movie defines every shape first, then gives one frame per
 * colour, swapping the character at depth 1. The pumping helpers check a predicate between context
 * iterations until it holds or the time runs out.
 */
#include "TestMovies.h"

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

std::vector<std::uint8_t> colourFramesMovie(const std::vector<SwfColor>& colours, double rate,
                                            int stageW, int stageH, bool stopAtFirst) {
    SwfTagList tags;
    tags.background({255, 255, 255, 255});
    for (std::size_t i = 0; i < colours.size(); ++i) {
        SwfShapeBuilder shape;
        // The stage size is in pixels and shapes are in twips, 20 per pixel, so a 320 x 240 stage
        // gives a 6400 x 4800 rectangle.
        shape.rectangle(0, 0, stageW * 20, stageH * 20,
                        shape.addFill(SwfFillSpec::solid(colours[i])));
        // Character ids start at 1 because id 0 in a place means no character.
        tags.shape(std::uint16_t(i + 1), shape);
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // The previous colour leaves depth 1 so the next one can be placed there.
        if (i > 0)
            tags.remove(1);
        tags.place({.depth = 1, .characterId = std::uint16_t(i + 1), .matrix = SwfMatrix{}});
        if (i == 0 && stopAtFirst)
            tags.stopAction();
        tags.showFrame();
    }
    return swfFile(stageW, stageH, rate, int(colours.size()), tags, SwfCompression::Zlib);
}

void runMainContextFor(int ms) {
    runMainContextUntil([] { return false; }, ms);
}

bool runMainContextUntil(const std::function<bool()>& done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // A wake-up source keeps the blocking iteration from sleeping past the deadline.
    GSource* tick = g_timeout_source_new(5);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, g_main_context_get_thread_default());
    // The predicate is checked before the first iteration, so one that already holds returns
    // without running the context.
    bool reached = done();
    while (!reached && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(g_main_context_get_thread_default(), TRUE);
        reached = done();
    }
    g_source_destroy(tick);
    g_source_unref(tick);
    return reached;
}

std::string writeInto(const TempDir& folder, const std::string& name,
                      const std::vector<std::uint8_t>& bytes) {
    const std::string file = folder.file(name).string();
    if (!writeFileBytes(file, bytes))
        throw std::runtime_error("cannot write " + file);
    return file;
}
