#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CamStreatchEffect.h"
#include "Canvas.h"
#include "GifMixerEffect.h"
#include "OverlayTestSupport.h"
#include "PipelineTestSupport.h"
#include "SkinColorEffect.h"
#include "TextMixerEffect.h"
#include "VideoEffectSmallVideo.h"
#include "overlayengine/TextEffect32.h"

// Every effect of the pipeline, configured and not, over a null buffer, short buffers and a whole
// canvas. Each buffer is allocated at exactly its length, so the address sanitizer's pass catches
// any byte read or written past it. A short buffer is left alone; on a whole canvas a configured
// effect changes the picture and an unconfigured one leaves it as it was.

namespace {

// What the effects of one case may need beyond themselves; made fresh for every case.
struct EffectWorld {
    TempDir dir;
    ColourSource second{VideoSource::TypeCamera};
};

struct EffectCase {
    std::string name;
    std::function<std::unique_ptr<VideoEffect>(EffectWorld&)> make;
    bool changesCanvas;
};

// Names the case in test lists instead of its bytes.
void PrintTo(const EffectCase& c, std::ostream* os) {
    *os << c.name;
}

// Blue from the column, green from the row, red from both: no two rows alike, no plain colour.
std::vector<std::uint8_t> gradientCanvas(std::size_t bytes) {
    std::vector<std::uint8_t> frame(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::size_t pixel = i / Canvas::BytesPerPixel;
        const std::size_t x = pixel % Canvas::Width, row = pixel / Canvas::Width;
        const std::uint8_t values[] = {std::uint8_t(x), std::uint8_t(row), std::uint8_t(x + row),
                                       255};
        frame[i] = values[i % Canvas::BytesPerPixel];
    }
    return frame;
}

void apply(VideoEffect& effect, std::vector<std::uint8_t>& frame) {
    effect.apply(frame.data(), int(frame.size()), Canvas::Width, Canvas::Height);
}

// The pendant loads on a thread of its own; frames given meanwhile carry no picture at all.
std::unique_ptr<VideoEffect> loadedPendant(const std::filesystem::path& path) {
    auto effect = std::make_unique<GifMixerEffect>(wide(path).c_str());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!effect->isLoaded() && std::chrono::steady_clock::now() < deadline) {
        effect->apply(nullptr, Canvas::Bytes, Canvas::Width, Canvas::Height);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(effect->isLoaded());
    return effect;
}

std::unique_ptr<VideoEffect> pendantFrom(EffectWorld& world) {
    const auto path = world.dir.file("pendant.gif");
    EXPECT_TRUE(writeOneColourGif(path, 8, 8, rgb(40, 200, 90)));
    return loadedPendant(path);
}

std::unique_ptr<VideoEffect> captioned() {
    auto effect = std::make_unique<TextMixerEffect>();
    TextScrollInfo scroll;
    scroll.pos = 1;
    scroll.clrBk = 0xFF2060A0;
    effect->textEffect()->setTextScroll(&scroll);
    TextParamInfo param;
    param.szText = L"Tern";
    param.szFont = L"DejaVu Sans";
    effect->textEffect()->setTextParam(&param);
    return effect;
}

std::unique_ptr<VideoEffect> skinPreset(int preset) {
    auto effect = std::make_unique<SkinColorEffect>();
    effect->setPreset(preset);
    return effect;
}

std::unique_ptr<VideoEffect> smallVideo(EffectWorld& world, bool withPicture) {
    if (withPicture)
        world.second.fill(10, 200, 30);
    return std::make_unique<VideoEffectSmallVideo>(&world.second);
}

const EffectCase Cases[] = {
    {"SkinWithoutPreset", [](EffectWorld&) { return std::make_unique<SkinColorEffect>(); }, false},
    {"SkinGammaPreset", [](EffectWorld&) { return skinPreset(0); }, true},
    {"SkinBlendPreset", [](EffectWorld&) { return skinPreset(2); }, true},
    {"SkinAddPreset", [](EffectWorld&) { return skinPreset(5); }, true},
    {"StretchZero", [](EffectWorld&) { return std::make_unique<CamStreatchEffect>(0); }, false},
    {"StretchHalf", [](EffectWorld&) { return std::make_unique<CamStreatchEffect>(50); }, true},
    {"StretchFull",
     [](EffectWorld&) {
         return std::make_unique<CamStreatchEffect>(CamStreatchEffect::MaxStrength);
     },
     true},
    {"SmallVideoWithoutPicture", [](EffectWorld& w) { return smallVideo(w, false); }, false},
    {"SmallVideoWithPicture", [](EffectWorld& w) { return smallVideo(w, true); }, true},
    {"SmallVideoWithoutSource",
     [](EffectWorld&) { return std::make_unique<VideoEffectSmallVideo>(nullptr); }, false},
    {"PendantMissingFile", [](EffectWorld& w) { return loadedPendant(w.dir.file("none.gif")); },
     false},
    {"PendantGif", pendantFrom, true},
    {"CaptionWithoutText", [](EffectWorld&) { return std::make_unique<TextMixerEffect>(); }, false},
    {"CaptionWithText", [](EffectWorld&) { return captioned(); }, true},
};

class EveryVideoEffect : public ::testing::TestWithParam<EffectCase> {};

}  // namespace

TEST_P(EveryVideoEffect, KeepsToNullShortAndWholeCanvasBuffers) {
    EffectWorld world;
    const std::unique_ptr<VideoEffect> effect = GetParam().make(world);
    ASSERT_TRUE(effect);

    // No picture at all, with and without a whole canvas's byte count.
    effect->apply(nullptr, 0, Canvas::Width, Canvas::Height);
    effect->apply(nullptr, Canvas::Bytes, Canvas::Width, Canvas::Height);

    for (const int bytes : {1, Canvas::BytesPerPixel, Canvas::Stride,
                            Canvas::Bytes - Canvas::Stride, Canvas::Bytes - 1}) {
        auto frame = gradientCanvas(std::size_t(bytes));
        apply(*effect, frame);
        EXPECT_EQ(frame, gradientCanvas(std::size_t(bytes))) << bytes << " bytes";
    }

    const auto before = gradientCanvas(Canvas::Bytes);
    auto frame = before;
    apply(*effect, frame);
    if (GetParam().changesCanvas)
        EXPECT_NE(frame, before);
    else
        EXPECT_EQ(frame, before);
}

INSTANTIATE_TEST_SUITE_P(Pipeline, EveryVideoEffect, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<EffectCase>& info) {
                             return info.param.name;
                         });
