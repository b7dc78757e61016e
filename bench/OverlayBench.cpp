// The overlay and beautify effects on one canvas frame, against a memcpy of one canvas: the
// pendant blend (SSE2 and scalar), a caption band, each skin preset, the face stretch and the
// picture-in-picture.
#include <array>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "AlphaBlend.h"
#include "CamStreatchEffect.h"
#include "RatioReporter.h"
#include "SkinColorEffect.h"
#include "TextMixerEffect.h"
#include "VideoEffectSmallVideo.h"
#include "VideoSource.h"
#include "overlayengine/PicEffect32.h"
#include "overlayengine/TextEffect32.h"
#include "skincolor/LumaStep.h"

namespace {

constexpr int W = 640;
constexpr int H = 480;
constexpr int Bytes = W * H * 4;

// Each byte i is (i * 13 + i / 1024) truncated to 8 bits, which is busy but reproducible. For
// example, i = 1025 gives 13326 mod 256 = 14.
std::vector<std::uint8_t> videoFrame() {
    std::vector<std::uint8_t> v(Bytes);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = std::uint8_t(i * 13 + (i >> 10));
    return v;
}

// A pendant as the skin's GIFs look once stretched: mostly clear, an opaque figure near the
// corners and soft, partly transparent edges around it.
std::vector<std::uint8_t> typicalPendant() {
    // Zero-filled, so every pixel outside the figure has alpha 0 and no colour.
    std::vector<std::uint8_t> p(Bytes, 0);
    // A fixed seed makes the pendant identical in every run.
    std::mt19937 rng(3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int dx = std::min(x, W - 1 - x), dy = std::min(y, H - 1 - y);
            // dx and dy are the distances to the nearest side and to the nearest top or bottom
            // edge; d is the smaller of the two.
            const int d = std::min(dx, dy);
            std::uint8_t* px = p.data() + (size_t(y) * W + x) * 4;
            std::uint8_t alpha = 0;
            // Pixel (10, 50) has d = 10 and both distances under 90, so it is opaque. Pixel (45,
            // 95) has d = 45 < 48 with both under 100, so it gets a soft alpha of 1 to 254. Pixel
            // (10, 200) has dy = 200, so it stays clear.
            if (d < 40 && (dx < 90 && dy < 90))
                alpha = 255;
            else if (d < 48 && (dx < 100 && dy < 100))
                alpha = std::uint8_t(rng() % 254 + 1);
            if (alpha) {
                px[0] = std::uint8_t(rng());
                px[1] = std::uint8_t(rng());
                px[2] = std::uint8_t(rng());
                px[3] = alpha;
            }
        }
    return p;
}

// Holds one fixed frame, set in the constructor. start and stop do nothing and isRunning is always
// true, so the picture-in-picture always finds a picture.
class StillSource : public VideoSource {
public:
    StillSource() {
        const auto f = videoFrame();
        setFrame(f.data(), Bytes);
    }
    int start() override { return 0; }
    void stop() override {}
    bool isRunning() override { return true; }
};

// The blend is a template argument so the SSE2 and scalar variants run through the identical loop.
template <void (*Blend)(std::uint8_t*, int, const std::uint8_t*, int, int, int)>
void blendBench(benchmark::State& state) {
    const auto pendant = typicalPendant();
    auto frame = videoFrame();
    for (auto _ : state) {
        // It blends into the same frame every iteration, so the frame carries earlier results;
        // both pitches are one row of 4-byte pixels.
        Blend(frame.data(), W * 4, pendant.data(), W * 4, W, H);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
void BM_BlendSse2(benchmark::State& state) {
    blendBench<alphaBlendSse2>(state);
}
void BM_BlendScalar(benchmark::State& state) {
    blendBench<alphaBlendScalar>(state);
}
BENCHMARK(BM_BlendSse2);
BENCHMARK(BM_BlendScalar);

// A real pendant GIF through PicEffect32 when TERNBOX_BENCH_PENDANT names one (for example a
// skin pendant made by the build); frames are decoded and stretched before timing starts.
void BM_PendantGif(benchmark::State& state) {
    const char* file = std::getenv("TERNBOX_BENCH_PENDANT");
    if (!file) {
        state.SkipWithError("TERNBOX_BENCH_PENDANT not set");
        return;
    }
    std::wstring path;
    // Converts the UTF-8 variable to a wide path one character at a time, relying on the locale
    // set in main. It stops at a null character (n == 0) and at an invalid or cut-off sequence,
    // whose error results exceed 4.
    for (const char* p = file; *p;) {
        std::mbstate_t mb{};
        wchar_t c = 0;
        const size_t n = std::mbrtowc(&c, p, std::strlen(p), &mb);
        if (n == 0 || n > 4)
            break;
        path += c;
        p += n;
    }
    PicEffect32 effect(path.c_str(), W, H);
    auto frame = videoFrame();
    for (int i = 0; i < 200; ++i)
        effect.process(reinterpret_cast<char*>(frame.data()), Bytes);
    for (auto _ : state) {
        effect.process(reinterpret_cast<char*>(frame.data()), Bytes);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PendantGif);

void BM_CaptionBand(benchmark::State& state) {
    TextMixerEffect effect;
    TextScrollInfo scroll;
    scroll.pos = 1;
    scroll.margin = 5;
    scroll.clrBk = 0x80FF0000;
    scroll.direct = 1;
    effect.textEffect()->setTextScroll(&scroll);
    TextParamInfo param;
    param.clrText = 0xFFFFFFFF;
    param.szText = L"欢迎来到直播间 Welcome to the show";
    param.szFont = L"Noto Sans CJK SC";
    effect.textEffect()->setTextParam(&param);
    auto frame = videoFrame();
    for (auto _ : state) {
        effect.apply(frame.data(), Bytes, W, H);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CaptionBand);

void BM_SkinPreset(benchmark::State& state) {
    SkinColorEffect effect;
    effect.setPreset(int(state.range(0)));
    const auto input = videoFrame();
    // The copy is processed in place every iteration, so from the second iteration on the preset
    // works on its own output.
    auto frame = input;
    for (auto _ : state) {
        effect.apply(frame.data(), Bytes, W, H);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SkinPreset)->DenseRange(0, 9);

// The luma step alone: the four OpenCV conversions against the fused pass.
template <void (*Step)(std::uint8_t*, int, const std::array<std::uint8_t, 256>&)>
void lumaBench(benchmark::State& state) {
    const auto table = SkinColorEffect::lumaTable(1.95f);
    auto frame = videoFrame();
    for (auto _ : state) {
        // The count is in pixels, W * H = 307200, not bytes.
        Step(frame.data(), W * H, table);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
void BM_LumaStepOpenCv(benchmark::State& state) {
    lumaBench<SkinColorEffect::lumaStepOpenCv>(state);
}
// This gives the template a function with exactly the parameter list it expects.
void lumaStepFusedOnly(std::uint8_t* data, int pixels, const std::array<std::uint8_t, 256>& table) {
    SkinColorEffect::lumaStepFused(data, pixels, table);
}
void BM_LumaStepFused(benchmark::State& state) {
    lumaBench<lumaStepFusedOnly>(state);
}
BENCHMARK(BM_LumaStepOpenCv);
BENCHMARK(BM_LumaStepFused);

// The fused pass with preset 2's blend on each kernel: 0 plain, 1 SSE2, 2 AVX2, 3 AVX-512 VBMI.
// Kernels the processor lacks are skipped.
void BM_LumaStepSimd(benchmark::State& state) {
    // The argument runs 0 to 3. Skipping relies on the kernels being ordered so that a larger
    // value needs more of the processor.
    const auto kernel = skincolor::LumaKernel(state.range(0));
    if (kernel > skincolor::bestLumaKernel()) {
        state.SkipWithError("not offered by this processor");
        return;
    }
    const auto params = SkinColorEffect::presetParams(2);
    const auto table = SkinColorEffect::lumaTable(params.gamma);
    const auto blend = SkinColorEffect::weightedBlend(params);
    auto frame = videoFrame();
    for (auto _ : state) {
        skincolor::lumaStep(frame.data(), W * H, table, &blend, kernel);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LumaStepSimd)->DenseRange(0, 3);

void BM_Stretch(benchmark::State& state) {
    // The argument is the strength, run at 20 and at 100.
    CamStreatchEffect effect(int(state.range(0)));
    auto frame = videoFrame();
    for (auto _ : state) {
        effect.apply(frame.data(), Bytes, W, H);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stretch)->Arg(20)->Arg(100);

void BM_PictureInPicture(benchmark::State& state) {
    StillSource source;
    // The source is declared before the effect, so it outlives the effect that holds its address.
    VideoEffectSmallVideo effect(&source);
    auto frame = videoFrame();
    for (auto _ : state) {
        effect.apply(frame.data(), Bytes, W, H);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PictureInPicture);

}  // namespace

int main(int argc, char** argv) {
    // mbrtowc in BM_PendantGif decodes the pendant path according to this locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    // Bytes is the size of the memcpy the ratio table compares against.
    return runWithRatios(argc, argv, Bytes);
}
