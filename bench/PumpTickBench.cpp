// One tick of the pump without effects, step by step and whole: the source copy, the 24-bit
// conversion (or both in one pass, as a tick without effects does), the virtual-camera write
// and the preview copy, against a memcpy of one canvas.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "FrameConvert.h"
#include "FramePump.h"
#include "RatioReporter.h"
#include "VCamChannel.h"
#include "VCamOutput.h"
#include "VideoSource.h"
#include "VideoWndOutput.h"

namespace {

constexpr int Bytes32 = FramePump::CanvasBytes;
constexpr int Bytes24 = FramePump::Canvas24Bytes;

std::vector<std::uint8_t> patterned(size_t bytes) {
    std::vector<std::uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i)
        v[i] = std::uint8_t(i * 13 + (i >> 10));
    return v;
}

class StillSource : public VideoSource {
public:
    StillSource() {
        const auto frame = patterned(Bytes32);
        setFrame(frame.data(), Bytes32);
    }
    int start() override { return 0; }
    void stop() override {}
    bool isRunning() override { return true; }
};

class NullWindow : public VideoWindow {
public:
    void frameReady() override {}
};

void BM_SourceCopy(benchmark::State& state) {
    StillSource source;
    std::vector<std::uint8_t> canvas(Bytes32);
    for (auto _ : state) {
        std::lock_guard lock(source.frameMutex());
        std::memcpy(canvas.data(), source.frameData(), size_t(source.frameBytes()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SourceCopy);

void BM_Convert24(benchmark::State& state) {
    const auto canvas = patterned(Bytes32);
    std::vector<std::uint8_t> frame24(Bytes24);
    for (auto _ : state) {
        convertBgraToBgr(canvas.data(), frame24.data(), 640 * 480);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Convert24);

// What a tick without effects does instead of the two steps above: one pass over the source.
void BM_SourceCopyAndConvert24(benchmark::State& state) {
    StillSource source;
    std::vector<std::uint8_t> canvas(Bytes32), frame24(Bytes24);
    for (auto _ : state) {
        std::lock_guard lock(source.frameMutex());
        copyAndConvertBgraToBgr(source.frameData(), canvas.data(), frame24.data(), 640 * 480);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SourceCopyAndConvert24);

void BM_ChannelWrite(benchmark::State& state) {
    VCamChannel channel;
    if (!channel.open(640, 480)) {
        state.SkipWithError("the virtual-camera channel cannot be opened");
        return;
    }
    const auto frame24 = patterned(Bytes24);
    for (auto _ : state)
        channel.write(frame24.data(), Bytes24);
}
BENCHMARK(BM_ChannelWrite);

void BM_PreviewCopy(benchmark::State& state) {
    NullWindow window;
    VideoWndOutput output(&window, true);
    const auto canvas = patterned(Bytes32);
    for (auto _ : state)
        output.onFrame32(canvas.data(), Bytes32, 640, 480);
}
BENCHMARK(BM_PreviewCopy);

// The real pump ticking back to back (a due time of 100 ns), with the virtual camera and the
// preview as its outputs. The time is the pump's own measure of the time spent inside ticks.
void BM_WholeTick(benchmark::State& state) {
    StillSource source;
    NullWindow window;
    VideoWndOutput preview(&window, true);
    FramePump& pump = FramePump::instance();
    pump.setFps(10000000);
    pump.addOutput(&preview);
    pump.setActiveSource(&source, true);
    pump.start();
    auto waitForTicks = [&](std::uint64_t count) {
        while (pump.tickStats().ticks < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    waitForTicks(20);  // warm-up
    for (auto _ : state) {
        const FramePump::TickStats before = pump.tickStats();
        waitForTicks(before.ticks + 100);
        const FramePump::TickStats after = pump.tickStats();
        const std::chrono::duration<double> busy = after.busy - before.busy;
        state.SetIterationTime(busy.count() / double(after.ticks - before.ticks));
    }
    pump.stop();
    pump.removeSource(&source, false);
    pump.removeOutput(&preview);
}
BENCHMARK(BM_WholeTick)->UseManualTime()->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    // A channel of its own, so that a running TernBox is neither disturbed nor measured.
    const std::string suffix = "_bench" + std::to_string(getpid());
    setenv("TERNBOX_VCAM_SUFFIX", suffix.c_str(), 1);
    return runWithRatios(argc, argv, Bytes32);
}
