// The background effect at 640 x 480 against a memcpy of one canvas: the network's inference,
// the mask's refinement (both on the worker thread), and the pump's blur and blend. Then the
// whole camera road at 15 frames a second (test camera filming the astronaut, pump, channel)
// for a few seconds with the blur off and on: CPU seconds per second of the process, the pump's
// frames a second and the mask's age in frames at the blend.
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <glib.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "AstronautScene.h"
#include "BackgroundEffect.h"
#include "CameraSource.h"
#include "Canvas.h"
#include "FramePump.h"
#include "RatioReporter.h"
#include "TestCameraIndex.h"
#include "TestDevices.h"
#include "background/BackgroundCompositor.h"
#include "background/MaskRefiner.h"
#include "background/SegmentationModel.h"

namespace {

cv::Mat astronautBgr() {
    return astronaut::canvas(ASTRONAUT_PNG);
}

// The guide canvas is BGRA and flipped vertically, while inference below gets the upright BGR
// picture.
cv::Mat astronautCanvas() {
    cv::Mat canvas;
    cv::cvtColor(astronautBgr(), canvas, cv::COLOR_BGR2BGRA);
    cv::flip(canvas, canvas, 0);
    return canvas;
}

// A model that fails to load prints its error and ends the whole run with status 1.
std::unique_ptr<SegmentationModel> model() {
    std::string error;
    auto loaded = SegmentationModel::load(SEGMENTATION_MODEL, error);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return loaded;
}

void BM_Inference(benchmark::State& state) {
    auto network = model();
    const cv::Mat upright = astronautBgr();
    cv::Mat probability;
    for (auto _ : state) {
        network->infer(upright, probability);
        benchmark::DoNotOptimize(probability.data);
    }
}
BENCHMARK(BM_Inference)->Unit(benchmark::kMillisecond);

void BM_MaskRefine(benchmark::State& state) {
    auto network = model();
    cv::Mat probability;
    network->infer(astronautBgr(), probability);
    // Flipped to line up with the flipped guide canvas.
    cv::flip(probability, probability, 0);
    const cv::Mat guide = astronautCanvas();
    MaskRefiner refiner;
    cv::Mat mask;
    for (auto _ : state) {
        refiner.refine(probability, guide, mask);
        benchmark::DoNotOptimize(mask.data);
    }
}
BENCHMARK(BM_MaskRefine)->Unit(benchmark::kMillisecond);

void BM_Blur(benchmark::State& state) {
    const cv::Mat frame = astronautCanvas();
    BackgroundCompositor compositor;
    cv::Mat background;
    for (auto _ : state) {
        // Runs once for each Arg registered below, 60 and 100.
        compositor.blur(frame, int(state.range(0)), background);
        benchmark::DoNotOptimize(background.data);
    }
}
BENCHMARK(BM_Blur)->Arg(60)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_Blend(benchmark::State& state) {
    cv::Mat frame = astronautCanvas();
    const cv::Mat background(frame.size(), CV_8UC4, cv::Scalar(10, 20, 30, 255));
    cv::Mat mask(frame.size(), CV_8UC1);
    // The values span 0 to 255, so the blend sees partial weights, not only 0 and 255.
    cv::randu(mask, 0, 256);
    for (auto _ : state) {
        BackgroundCompositor::blend(frame, background, mask);
        benchmark::DoNotOptimize(frame.data);
    }
}
BENCHMARK(BM_Blend)->Unit(benchmark::kMillisecond);

// User plus system time of the whole process, so work on the worker and pump threads counts too.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The camera road for five seconds, blur on (1) or off (0).
void BM_CameraRoad(benchmark::State& state) {
    setenv("TERNBOX_TEST_CAMERA_PICTURE", ASTRONAUT_PNG, 1);
    // Suffixing with the process id keeps this run's name apart from other running processes.
    setenv("TERNBOX_VCAM_SUFFIX", ("_bench" + std::to_string(getpid())).c_str(), 1);
    // The static makes the camera get registered once per process, although the function runs for
    // both Arg 0 and Arg 1.
    static bool added = [] {
        TestDevices::Register();
        TestCamera camera{"Bench background camera",
                          "video/x-raw,format=BGR,width=640,height=480,framerate=30/1"};
        return TestDevices::AddCamera(camera);
    }();
    const int index = cameraIndexOf("Bench background camera");
    if (!added || index < 0) {
        state.SkipWithError("no test camera");
        return;
    }
    BackgroundEffect effect;
    effect.setModel(model());
    if (state.range(0))
        effect.setMode(BackgroundEffect::Mode::Blur);
    // Iterations(1) below means one fresh camera and pump for each argument.
    for (auto _ : state) {
        CameraSource camera(index, 640, 480);
        FramePump pump(15, true);
        pump.addEffect(&effect);
        pump.start();
        pump.setActiveSource(&camera, true);
        // Settle, then measure.
        const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // When the loop has nothing to dispatch, a 5 ms sleep keeps the wait from spinning on the
        // CPU.
        while (std::chrono::steady_clock::now() < settle)
            g_main_context_iteration(nullptr, FALSE) ||
                (std::this_thread::sleep_for(std::chrono::milliseconds(5)), true);
        const double cpu0 = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        // Every rate is a difference between snapshots taken after settling, so the startup second
        // never counts.
        const std::uint64_t ticks0 = pump.tickStats().ticks;
        const BackgroundEffect::Stats stats0 = effect.stats();
        while (std::chrono::steady_clock::now() < start + std::chrono::seconds(5))
            g_main_context_iteration(nullptr, FALSE) ||
                (std::this_thread::sleep_for(std::chrono::milliseconds(5)), true);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = cpuSeconds() - cpu0;
        const std::uint64_t ticks = pump.tickStats().ticks - ticks0;
        const BackgroundEffect::Stats stats = effect.stats();
        // The camera leaves the pump and the pump stops before the camera is stopped and both go
        // out of scope.
        pump.removeSource(&camera, false);
        pump.stop();
        pump.removeEffect(&effect);
        camera.stop();
        state.counters["cpu_s_per_s"] = cpu / wall;
        state.counters["pump_fps"] = double(ticks) / wall;
        const std::uint64_t blends = stats.blends - stats0.blends;
        state.counters["blends_per_s"] = double(blends) / wall;
        state.counters["inferences_per_s"] = double(stats.inferences - stats0.inferences) / wall;
        // Zero blends give 0 instead of dividing by zero. For example, 60 blends whose age sum
        // grew by 90 give 1.5.
        state.counters["mask_age_mean"] =
            blends ? double(stats.maskAgeSum - stats0.maskAgeSum) / double(blends) : 0;
        // Taken as is, not as a difference between the two snapshots.
        state.counters["mask_age_max"] = double(stats.maskAgeMax);
        // Per-inference times are reported only when at least one inference ran during the
        // measurement.
        if (stats.inferences > stats0.inferences) {
            const double n = double(stats.inferences - stats0.inferences);
            state.counters["inference_ms"] = (stats.inferenceMs - stats0.inferenceMs) / n;
            state.counters["refine_ms"] = (stats.refineMs - stats0.refineMs) / n;
        }
        if (blends)
            state.counters["composite_ms"] =
                (stats.compositeMs - stats0.compositeMs) / double(blends);
    }
}
BENCHMARK(BM_CameraRoad)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return runWithRatios(argc, argv, Canvas::Bytes);
}
