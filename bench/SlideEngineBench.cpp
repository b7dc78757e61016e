// The slideshow's per-tick costs at the program's 640 x 480: one tick while a picture is shown
// (a frame-size copy under the lock) and one frame of each of the nine transitions, averaged
// over all frames and modes of a transition, against a memcpy of one frame. OpenCV runs on one
// thread here: the goal is ten transition frames within one 33 ms tick on one core.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "BlindEffect.h"
#include "ExtrusionEffect.h"
#include "FadeInOutEffect.h"
#include "HorzMoveEffect.h"
#include "MosaicEffect.h"
#include "PicSource32.h"
#include "RaindropEffect.h"
#include "RasterEffect.h"
#include "RatioReporter.h"
#include "RotateEffect.h"
#include "ScanDownEffect.h"
#include "SlideShow.h"
#include "TempDir.h"

namespace {

constexpr int Width = 640;
constexpr int Height = 480;
constexpr std::size_t FrameBytes = std::size_t(Width) * Height * 4;

// Two photographs' worth of detail, drawn once into a folder of this run.
class Pictures {
public:
    Pictures() {
        outgoing_ = make("outgoing.png", 1);
        incoming_ = make("incoming.png", 2);
    }
    ~Pictures() {
        outgoing_.reset();
        incoming_.reset();
    }
    PicSource32* outgoing() { return outgoing_.get(); }
    PicSource32* incoming() { return incoming_.get(); }
    std::wstring path(const std::string& name) const {
        const std::string narrow = folder_.file(name).string();
        return std::wstring(narrow.begin(), narrow.end());
    }

private:
    std::unique_ptr<PicSource32> make(const std::string& name, int seed) {
        cv::Mat image(Height, Width, CV_8UC3);
        cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(255 / seed));
        if (!cv::imwrite(folder_.file(name).string(), image))
            throw std::runtime_error("cannot write " + name);
        auto picture = std::make_unique<PicSource32>(path(name), Width, Height, true);
        if (!picture->isPrepared())
            throw std::runtime_error("cannot prepare " + name);
        return picture;
    }

    TempDir folder_{"slideengine-bench"};
    std::unique_ptr<PicSource32> outgoing_;
    std::unique_ptr<PicSource32> incoming_;
};

Pictures& pictures() {
    static Pictures instance;
    return instance;
}

void BM_ShowingTick(benchmark::State& state) {
    SlideShow show;
    show.setFrameSize(Width, Height);
    show.AddFile(pictures().path("outgoing.png"));
    show.SetShowTime(1 << 30);
    show.beginRun();
    cv::Mat frame(Height, Width, CV_8UC4);
    show.tick(frame);  // chooses and prepares the picture
    for (auto _ : state) {
        show.tick(frame);
        benchmark::DoNotOptimize(frame.data);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ShowingTick);

// One effect object per mode; each iteration draws the next of the 33 frames of a transition,
// moving to the next mode after the last.
void runTransition(benchmark::State& state,
                   const std::vector<std::function<std::unique_ptr<PicTransformEffect>()>>& modes) {
    cv::setNumThreads(1);
    Pictures& p = pictures();
    std::vector<std::unique_ptr<PicTransformEffect>> effects;
    for (const auto& make : modes) {
        effects.push_back(make());
        effects.back()->setReversed(false);
        effects.back()->Begin(p.outgoing(), p.incoming(), 30, 1000);
    }
    cv::Mat frame(Height, Width, CV_8UC4);
    const cv::Mat& first = p.outgoing()->preparedImage();
    const cv::Mat& second = p.incoming()->preparedImage();
    std::size_t i = 0;
    for (auto _ : state) {
        const float x = float(i % 33 + 1) / 34.0f;
        effects[(i / 33) % effects.size()]->Draw(first, second, frame, x);
        benchmark::DoNotOptimize(frame.data);
        benchmark::ClobberMemory();
        ++i;
    }
}

template <class Effect>
std::vector<std::function<std::unique_ptr<PicTransformEffect>()>> modes(int count) {
    std::vector<std::function<std::unique_ptr<PicTransformEffect>()>> makers;
    for (int m = 0; m < count; ++m)
        makers.push_back([m] { return std::make_unique<Effect>(m); });
    return makers;
}

template <class Effect>
std::vector<std::function<std::unique_ptr<PicTransformEffect>()>> single() {
    return {[] { return std::make_unique<Effect>(); }};
}

void BM_ScanDown(benchmark::State& s) {
    runTransition(s, modes<ScanDownEffect>(2));
}
void BM_HorzMove(benchmark::State& s) {
    runTransition(s, modes<HorzMoveEffect>(2));
}
void BM_Blind(benchmark::State& s) {
    runTransition(s, modes<BlindEffect>(2));
}
void BM_Raster(benchmark::State& s) {
    runTransition(s, modes<RasterEffect>(2));
}
void BM_Mosaic(benchmark::State& s) {
    runTransition(s, single<MosaicEffect>());
}
void BM_FadeInOut(benchmark::State& s) {
    runTransition(s, single<FadeInOutEffect>());
}
void BM_Extrusion(benchmark::State& s) {
    runTransition(s, modes<ExtrusionEffect>(4));
}
void BM_Rotate(benchmark::State& s) {
    runTransition(s, single<RotateEffect>());
}
void BM_Raindrop(benchmark::State& s) {
    runTransition(s, single<RaindropEffect>());
}
BENCHMARK(BM_ScanDown);
BENCHMARK(BM_HorzMove);
BENCHMARK(BM_Blind);
BENCHMARK(BM_Raster);
BENCHMARK(BM_Mosaic);
BENCHMARK(BM_FadeInOut);
BENCHMARK(BM_Extrusion);
BENCHMARK(BM_Rotate);
BENCHMARK(BM_Raindrop);

}  // namespace

int main(int argc, char** argv) {
    return runWithRatios(argc, argv, FrameBytes);
}
