#pragma once

#include <array>
#include <cstdint>

#include <memory>

#include "VideoEffect.h"
#include "skincolor/LumaStep.h"

// Skin beautify: brightens the picture through a gamma curve on its luma, then tints it with a
// colour, by one of ten fixed presets. Runs on camera pictures only.
class SkinColorEffect : public VideoEffect {
public:
    struct Params {
        float gamma = 0;    // 0 (or less) switches the luma step off
        int blendMode = 0;  // 0 add, 2 weighted blend, other values no colour step
        float colourWeight = 0;
        float frameWeight = 1;
        std::uint8_t red = 0;
        std::uint8_t green = 0;
        std::uint8_t blue = 0;
    };

    SkinColorEffect();
    ~SkinColorEffect() override;

    void setPreset(int id);
    void setParams(const Params& params);
    int preset() const;

    void apply(std::uint8_t* data, int bytes, int width, int height) override;

    // Parameters of preset |id|; ids outside 0 to 9 give the defaults, which change nothing.
    static Params presetParams(int id);
    // Luma curve for |gamma|: entry i = min(255, (i / 256) ^ (1 / gamma) * 256), truncated.
    static std::array<std::uint8_t, 256> lumaTable(float gamma);

    // The weighted colour blend after a luma step, as tables made by OpenCV's own weighted add
    // over every byte value and, where it reproduces them, in fixed point.
    using WeightedBlend = skincolor::LumaBlend;
    static WeightedBlend weightedBlend(const Params& params);

    // The luma step over |pixels| pixels of 4 bytes: BGR to YUV, Y through |table|, back to BGR,
    // fourth byte 255, then |blend| if given. The OpenCV conversions (and weighted add) define
    // the result; the fused pass (skincolor/LumaStep.h) gives the same bytes in one sweep and is
    // what apply() uses.
    static void lumaStepOpenCv(std::uint8_t* data, int pixels,
                               const std::array<std::uint8_t, 256>& table);
    static void lumaStepFused(std::uint8_t* data, int pixels,
                              const std::array<std::uint8_t, 256>& table,
                              const WeightedBlend* blend = nullptr);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
