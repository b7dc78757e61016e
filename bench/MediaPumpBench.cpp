// Camera frame delivery: FrameConverter turning a BGR camera picture into the canvas (same size,
// and 1280 x 720 letterboxed into 640 x 480), against a memcpy of the canvas; and the CPU time a
// running capture of a 30 fps 1280 x 720 test camera costs per second at 15 delivered frames.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "ISimplyCallBack.h"
#include "RatioReporter.h"
#include "TestDevices.h"
#include "filters/FrameConverter.h"
#include "mediapump/CEnumerator.h"
#include "mediapump/VideoCapture.h"

namespace {

constexpr int kCanvasBytes = 640 * 480 * 4;

std::vector<std::uint8_t> patterned(size_t bytes) {
    std::vector<std::uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        v[i] = std::uint8_t(i * 13 + (i >> 10));
    }
    return v;
}

void convert(benchmark::State& state, int width, int height) {
    // Rounds each row up to a whole number of 4-byte words: 641 pixels give 1923 bytes, and (1923
    // + 3) & ~3 = 1924. For 640 and 1280 pixels, 1920 and 3840 are already multiples of four, so
    // the stride equals width * 3.
    const int stride = (width * 3 + 3) & ~3;
    const auto src = patterned(size_t(stride) * height);
    FrameConverter converter;
    // A failed set-up skips the benchmark rather than timing a converter that was never prepared.
    if (!converter.Setup({width, height, 3, 0}, {640, 480, 4, 0}, true)) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        unsigned char* out = nullptr;
        long length = 0;
        // The result comes back through out and length; only out is kept alive for the optimiser.
        converter.Convert(src.data(), long(src.size()), &out, &length);
        benchmark::DoNotOptimize(out);
    }
    // Counted as canvas bytes, the output size, so both source sizes report a rate against the
    // same 640 x 480 x 4 memcpy.
    state.SetBytesProcessed(state.iterations() * kCanvasBytes);
}

void BM_FrameConverter_Bgr640x480ToCanvas(benchmark::State& state) {
    convert(state, 640, 480);
}
BENCHMARK(BM_FrameConverter_Bgr640x480ToCanvas);

void BM_FrameConverter_Bgr1280x720Letterboxed(benchmark::State& state) {
    convert(state, 1280, 720);
}
BENCHMARK(BM_FrameConverter_Bgr1280x720Letterboxed);

class NullReceiver : public ISimplyCallBack {
public:
    // Counts every callback whatever its type, so the figure is callbacks delivered, not only
    // pictures.
    void OnSimplyCallBack(int, unsigned char*, long) override { ++frames; }
    std::atomic<int> frames{0};
};

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One iteration: two seconds of capture; reported as CPU seconds per second of capture.
void BM_Capture1280x720At15Fps(benchmark::State& state) {
    TestCamera camera;
    camera.name = "TernBox Bench Camera 1280x720";
    camera.caps = "video/x-raw,format=BGR,width=1280,height=720,framerate=30/1";
    TestDevices::Register();
    TestDevices::AddCamera(camera);
    CEnumerator enumerator;
    enumerator.EnumerateVideoDevice();
    int index = -1;
    // Device numbers run from 1 to GetMaxVideoDevice inclusive; the match is stored one lower for
    // Init. If two devices share the name, the last one wins.
    for (int i = 1; i <= enumerator.GetMaxVideoDevice(); ++i) {
        // Zeroed first, so the name stays terminated when the call writes fewer bytes than the
        // buffer holds.
        unsigned char name[CEnumerator::kNameSize] = {};
        if (enumerator.GetVideoDeviceInfo(i, name, sizeof name) == 0 &&
            camera.name == reinterpret_cast<char*>(name)) {
            index = i - 1;
        }
    }
    VideoCapture capture;
    NullReceiver receiver;
    // Skipped when the camera is not listed or Init fails; Init gets the 1280 x 720 capture size
    // and the 640 x 480 delivery size.
    if (index < 0 || capture.Init(1280, 720, 640, 480, unsigned(index)) != 0) {
        state.SkipWithError("no test camera");
        return;
    }
    capture.Advise(&receiver);
    capture.Start();
    // Half a second for the capture to settle before timing. Frames delivered here are still
    // counted, which is why the rate below adds 0.5 to the wall time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuStart = processSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        // Each iteration only sleeps: the process CPU clock then measures the capture's own
        // threads.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        cpu += processSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    }
    capture.Stop();
    capture.UnInit();
    TestDevices::Unplug(camera.name);
    // For example, 0.3 CPU seconds over 4 wall seconds gives 0.075.
    state.counters["cpu_s_per_s"] = cpu / wall;
    // Over two iterations, about 4 s of wall time plus the 0.5 s warm-up; 67 callbacks give 67 /
    // 4.5 ≈ 14.9 a second.
    state.counters["frames_per_s"] = receiver.frames.load() / (wall + 0.5);
}
BENCHMARK(BM_Capture1280x720At15Fps)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return runWithRatios(argc, argv, kCanvasBytes);
}
