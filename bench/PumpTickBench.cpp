// One tick of the pump without effects, step by step and whole: the source copy, the 24-bit
// conversion (or both in one pass, as a tick without effects does), the virtual-camera write
// and the preview copy, against a memcpy of one canvas. The whole ticks also count how often a
// picture's bytes were copied or converted per tick, step by step (FrameCopies): from a still
// source, and from a real test camera to the channel, the preview and a reader of the shared
// I420 layout (what the recorder and the camera node take).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "CameraSource.h"
#include "FrameConvert.h"
#include "FrameCopies.h"
#include "FramePump.h"
#include "RatioReporter.h"
#include "TestCameraIndex.h"
#include "TestDevices.h"
#include "TickFrame.h"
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

// Asks every tick for the I420 layout, as the recorder and the camera node do.
class I420Reader : public VideoOutput {
public:
    void onFrame(TickFrame& frame) override {
        benchmark::DoNotOptimize(frame.layout(TickFrame::Layout::I420));
    }
};

// Copies and conversions per tick of each step, as counters (only the steps that happened).
void countCopies(benchmark::State& state, const FrameCopies::Counts& before,
                 const FrameCopies::Counts& after, double ticks) {
    double total = 0;
    for (std::size_t i = 0; i < FrameCopies::StepCount; ++i) {
        const double perTick = double(after[i] - before[i]) / ticks;
        total += perTick;
        if (perTick > 0)
            state.counters[std::string("copies_") + FrameCopies::nameOf(FrameCopies::Step(i))] =
                perTick;
    }
    state.counters["copies_per_tick"] = total;
}

// Runs the process-wide pump (which writes the virtual camera) at |fps| from |source| to
// |outputs| until the benchmark has its iterations of 100 ticks each. The time is the pump
// thread's CPU time inside ticks per tick; the wall time is a counter.
void measureTicks(benchmark::State& state, int fps, VideoSource& source,
                  std::initializer_list<VideoOutput*> outputs) {
    FramePump& pump = FramePump::instance();
    pump.setFps(fps);
    for (VideoOutput* output : outputs)
        pump.addOutput(output);
    pump.setActiveSource(&source, true);
    pump.start();
    auto waitForTicks = [&](std::uint64_t count) {
        while (pump.tickStats().ticks < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    waitForTicks(20);  // warm-up
    const FrameCopies::Counts copiesBefore = FrameCopies::counts();
    const FramePump::TickStats first = pump.tickStats();
    for (auto _ : state) {
        const FramePump::TickStats before = pump.tickStats();
        waitForTicks(before.ticks + 100);
        const FramePump::TickStats after = pump.tickStats();
        const std::chrono::duration<double> cpu = after.cpu - before.cpu;
        state.SetIterationTime(cpu.count() / double(after.ticks - before.ticks));
    }
    const FramePump::TickStats last = pump.tickStats();
    const double ticks = double(last.ticks - first.ticks);
    countCopies(state, copiesBefore, FrameCopies::counts(), ticks);
    state.counters["wall_us"] =
        std::chrono::duration<double, std::micro>(last.busy - first.busy).count() / ticks;
    pump.stop();
    pump.removeSource(&source, false);
    for (VideoOutput* output : outputs)
        pump.removeOutput(output);
}

// The real pump ticking back to back (a due time of 100 ns), with the virtual camera and the
// preview as its outputs.
void BM_WholeTick(benchmark::State& state) {
    StillSource source;
    NullWindow window;
    VideoWndOutput preview(&window, true);
    measureTicks(state, 10000000, source, {&preview});
}
BENCHMARK(BM_WholeTick)->UseManualTime()->Iterations(30);

// A real test camera (24-bit pictures at 30 a second) through a pump of 30 ticks a second to
// the virtual camera, the preview and an I420 reader: every copy from the camera's buffer to
// each output. Ticks without a new camera picture copy the held one again, as the program does.
void BM_CameraTick(benchmark::State& state) {
    if (!TestDevices::Register()) {
        state.SkipWithError("the test devices cannot be registered");
        return;
    }
    TestCamera camera;
    camera.caps = "video/x-raw,format=BGR,width=640,height=480,framerate=30/1";
    camera.name = "Tick Bench Camera " + std::to_string(getpid());
    const int index = TestDevices::AddCamera(camera) ? cameraIndexOf(camera.name) : -1;
    if (index < 0) {
        state.SkipWithError("the test camera is not listed");
        return;
    }
    CameraSource source(index, 640, 480);
    NullWindow window;
    VideoWndOutput preview(&window, true);
    I420Reader reader;
    measureTicks(state, 30, source, {&preview, &reader});
}
BENCHMARK(BM_CameraTick)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // A channel of its own, so that a running TernBox is neither disturbed nor measured.
    const std::string suffix = "_bench" + std::to_string(getpid());
    setenv("TERNBOX_VCAM_SUFFIX", suffix.c_str(), 1);
    return runWithRatios(argc, argv, Bytes32);
}
