// The SWF player: one frame of 200 gradient shapes rendered at 640 x 480 against a memcpy of the
// canvas, and the CPU a flash source costs while it plays in a pump at 15 frames a second.
#include <glib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FlashSource.h"
#include "FramePump.h"
#include "RatioReporter.h"
#include "SwfPlayer.h"
#include "SwfReader.h"
#include "SwfRenderer.h"
#include "TestMovies.h"

namespace {

constexpr int W = 640;
constexpr int H = 480;
constexpr std::size_t CanvasBytes = std::size_t(W) * H * 4;

// |shapes| ellipses and rectangles with linear and radial gradients over a 4:3 stage, each
// moving a little between the movie's two frames.
std::vector<std::uint8_t> gradientMovie(int shapes, double rate) {
    SwfTagList tags;
    tags.background({30, 30, 40, 255});
    for (int i = 0; i < shapes; ++i) {
        SwfShapeBuilder shape;
        SwfGradientSpec g;
        g.type = i % 2 == 0 ? 0x10 : 0x12;
        g.stops = {{0, {std::uint8_t(i * 37), 200, 40, 255}},
                   {160, {255, std::uint8_t(i * 11), 90, 200}},
                   {255, {20, 60, std::uint8_t(i * 53), 255}}};
        const int size = 600 + (i * 97) % 1400;
        g.matrix = {.a = size / 32768.0, .d = size / 32768.0, .tx = size / 2.0, .ty = size / 2.0};
        const int fill = shape.addFill(SwfFillSpec::gradientFill(g));
        if (i % 3 == 0) {
            shape.rectangle(0, 0, size, size, fill);
        } else {
            const int r = size / 2;
            shape.styles(0, fill, 0).moveTo(size, r);
            shape.curveTo(size, size, r, size).curveTo(0, size, 0, r);
            shape.curveTo(0, 0, r, 0).curveTo(size, 0, size, r);
        }
        tags.shape(std::uint16_t(i + 1), shape);
    }
    const auto at = [](int i, int frame) {
        return SwfMatrix{.tx = double((i * 1231 + frame * 200) % 12000),
                         .ty = double((i * 757 + frame * 150) % 9000)};
    };
    for (int i = 0; i < shapes; ++i)
        tags.place({.depth = i + 1, .characterId = std::uint16_t(i + 1), .matrix = at(i, 0)});
    tags.showFrame();
    for (int i = 0; i < shapes; ++i)
        tags.place({.depth = i + 1, .move = true, .matrix = at(i, 1)});
    tags.showFrame();
    return swfFile(640, 480, rate, 2, tags);
}

void BM_Render200GradientShapes(benchmark::State& state) {
    const auto bytes = gradientMovie(200, 15);
    SwfReader reader;
    const auto movie = reader.read(bytes.data(), bytes.size());
    if (!movie) {
        state.SkipWithError(reader.error().c_str());
        return;
    }
    SwfPlayer player(movie);
    std::vector<std::uint8_t> canvas(CanvasBytes);
    SwfRenderOptions options;
    options.width = W;
    options.height = H;
    options.transparent = state.range(0) != 0;
    for (auto _ : state) {
        player.advance();
        SwfRenderer::render(player, options, canvas.data());
        benchmark::DoNotOptimize(canvas.data());
    }
}
BENCHMARK(BM_Render200GradientShapes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds per second of a pump at 15 frames a second showing a flash source whose movie has
// state.range(0) gradient shapes and runs at 15 frames a second; 0 shapes: the pump alone.
void BM_FlashSourceInPump15fps(benchmark::State& state) {
    const int shapes = int(state.range(0));
    TempDir folder;
    const std::string path = writeInto(folder, "bench.swf", gradientMovie(std::max(shapes, 1), 15));
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        FramePump pump(15, false);
        FlashSource source(std::wstring(path.begin(), path.end()).c_str());
        pump.start();
        if (shapes > 0)
            pump.setActiveSource(&source, true);
        const double cpuStart = processSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        runMainContextFor(3000);
        cpu += processSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        pump.removeSource(&source, false);
        pump.stop();
    }
    state.counters["cpu_s_per_s"] = cpu / wall;
}
BENCHMARK(BM_FlashSourceInPump15fps)
    ->Arg(0)
    ->Arg(20)
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return runWithRatios(argc, argv, CanvasBytes);
}
