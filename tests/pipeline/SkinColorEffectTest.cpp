/*
 * Tests the skin colour effect at two levels. Through apply on a whole 640x480 four-byte frame, it
 * checks the presets' exact output bytes, when a new preset takes effect, and that a short buffer
 * is left untouched. At the kernel level, it runs all 2^24 blue-green-red triples through the
 * fused luma step, with and without a weighted blend, and through each SIMD kernel the processor
 * offers. It compares every byte against the step built from OpenCV calls, so any fast path must
 * match that reference exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "SkinColorEffect.h"
#include "skincolor/LumaStep.h"

namespace {

// The exact byte count of a 640x480 frame at four bytes per pixel. apply is expected to act only
// on a buffer of this size.
constexpr int Bytes = 640 * 480 * 4;

// Paints every pixel the same, so each expected frame below is fully described by one pixel.
std::vector<std::uint8_t> frameOf(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
    std::vector<std::uint8_t> f(Bytes);
    for (size_t i = 0; i < f.size(); i += 4) {
        f[i] = b;
        f[i + 1] = g;
        f[i + 2] = r;
        f[i + 3] = a;
    }
    return f;
}

void apply(SkinColorEffect& e, std::vector<std::uint8_t>& f) {
    e.apply(f.data(), int(f.size()), 640, 480);
}

}  // namespace

// Each gamma is spot-checked at five inputs. The ends are pinned to 0 and 255, and the table must
// never decrease from one entry to the next.
TEST(SkinColorEffect, LumaTableForTheThreeGammas) {
    struct Case {
        float gamma;
        int e1, e16, e64, e128, e200;
    } cases[] = {{1.95f, 14, 61, 125, 179, 225},
                 {2.4f, 25, 80, 143, 191, 230},
                 {1.45f, 5, 37, 98, 158, 215}};
    for (const Case& c : cases) {
        const auto t = SkinColorEffect::lumaTable(c.gamma);
        EXPECT_EQ(t[0], 0) << c.gamma;
        EXPECT_EQ(t[1], c.e1) << c.gamma;
        EXPECT_EQ(t[16], c.e16) << c.gamma;
        EXPECT_EQ(t[64], c.e64) << c.gamma;
        EXPECT_EQ(t[128], c.e128) << c.gamma;
        EXPECT_EQ(t[200], c.e200) << c.gamma;
        EXPECT_EQ(t[255], 255) << c.gamma;
        for (int i = 1; i < 256; ++i)
            ASSERT_GE(t[size_t(i)], t[size_t(i - 1)]);
    }
}

// The expected bytes read as worked examples. Preset 5 adds 55 to each colour channel and
// saturates, so 220 becomes 255 and 100 becomes 155. Preset 1 maps grey 64 to 143, which is entry
// 64 of the 2.4 gamma table. Presets 0 and 1 set the fourth byte to 255, preset 2 lowers it, and
// the other presets keep it. Preset numbers outside 0 to 9 leave the frame as it was.
TEST(SkinColorEffect, PresetsOnGivenPixels) {
    struct Case {
        int preset;
        std::uint8_t in[4];
        std::uint8_t out[4];
    } cases[] = {
        {0, {0, 0, 0, 0}, {0, 0, 0, 255}},                // black stays black, fourth byte 255
        {5, {220, 100, 10, 7}, {255, 155, 65, 7}},        // add with saturation
        {2, {255, 255, 255, 255}, {255, 255, 255, 245}},  // luma keeps white, blend saturates
        {1, {64, 64, 64, 0}, {143, 143, 143, 255}},       // grey follows the luma table
        {3, {10, 20, 30, 40}, {10, 58, 69, 40}},
        {4, {10, 20, 30, 40}, {10, 60, 30, 40}},
        {6, {10, 20, 30, 40}, {50, 20, 30, 40}},
        {7, {10, 20, 30, 40}, {10, 20, 70, 40}},
        {8, {10, 20, 30, 40}, {36, 20, 55, 40}},
        {9, {10, 20, 30, 40}, {65, 86, 30, 40}},
        {10, {10, 20, 30, 40}, {10, 20, 30, 40}},  // outside the table: no change
        {-1, {10, 20, 30, 40}, {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        SkinColorEffect effect;
        // A fresh effect has order key -10 before any preset is set.
        EXPECT_EQ(effect.orderKey(), -10);
        effect.setPreset(c.preset);
        auto f = frameOf(c.in[0], c.in[1], c.in[2], c.in[3]);
        apply(effect, f);
        EXPECT_EQ(f, frameOf(c.out[0], c.out[1], c.out[2], c.out[3])) << "preset " << c.preset;
    }
}

// Until a preset is set, apply changes nothing. When presets are set twice in a row, only the last
// one takes effect at the next frame.
TEST(SkinColorEffect, NothingBeforeAPresetAndNewPresetAtTheNextFrame) {
    SkinColorEffect effect;
    auto f = frameOf(10, 20, 30, 40);
    apply(effect, f);
    EXPECT_EQ(f, frameOf(10, 20, 30, 40));

    effect.setPreset(2);
    effect.setPreset(3);
    EXPECT_EQ(effect.preset(), 3);
    apply(effect, f);
    EXPECT_EQ(f, frameOf(10, 58, 69, 40));
}

// Each pixel's value is its index modulo 256, so the test covers every value of the table.
TEST(SkinColorEffect, GammaStepWorksOnEveryPixel) {
    // A gradient picture: the luma step lifts every mid-tone pixel and keeps black at 0.
    SkinColorEffect effect;
    effect.setPreset(0);
    std::vector<std::uint8_t> f(Bytes);
    for (size_t i = 0; i < f.size(); i += 4) {
        const auto v = std::uint8_t((i / 4) % 256);
        f[i] = f[i + 1] = f[i + 2] = v;
    }
    const auto table = SkinColorEffect::lumaTable(1.95f);
    apply(effect, f);
    // The step of 97 pixels is odd, so the samples land on every residue modulo 256 rather than on
    // a few repeated values. A tolerance of one allows for rounding in the conversion to luma and
    // back.
    for (size_t i = 0; i < f.size(); i += 4 * 97) {
        const auto v = (i / 4) % 256;
        ASSERT_NEAR(f[i + 1], table[v], 1) << i;
        ASSERT_EQ(f[i + 3], 255);
    }
}

namespace {

// Runs the fused pass over |pixels| pixels: the first part in chunks of 15 pixels, so that the
// eight-, four- and one-pixel paths all see a share of the colours, the rest in one call.
void fusedInChunks(std::uint8_t* data, int pixels, const std::array<std::uint8_t, 256>& table,
                   const SkinColorEffect::WeightedBlend* colour) {
    // The chunked part stops at 4096 chunks, which is 61440 pixels, so a slice of 2^20 pixels
    // still ends in one long call. For fewer than 15 pixels the loop is skipped and the whole run
    // goes through the final call.
    int i = 0;
    for (; i + 15 <= std::min(pixels, 15 * 4096); i += 15)
        SkinColorEffect::lumaStepFused(data + size_t(i) * 4, 15, table, colour);
    SkinColorEffect::lumaStepFused(data + size_t(i) * 4, pixels - i, table, colour);
}

// Every blue-green-red triple once over the sixteen slices, with varied fourth bytes.
void fillSlice(std::vector<std::uint8_t>& f, int start) {
    // Pixel i gets the colour start + i, kept to 24 bits. Sixteen slices of 2^20 pixels therefore
    // cover all 2^24 colours exactly once.
    for (size_t i = 0; i < f.size() / 4; ++i) {
        const std::uint32_t c = std::uint32_t(start + int(i)) & 0xFFFFFF;
        std::uint8_t* p = f.data() + i * 4;
        p[0] = std::uint8_t(c);
        p[1] = std::uint8_t(c >> 8);
        p[2] = std::uint8_t(c >> 16);
        // The fourth byte is i * 7, truncated to a byte, so it cycles through many values and
        // shows whether each path keeps it.
        p[3] = std::uint8_t(i * 7);
    }
}

}  // namespace

// A null blend runs the luma step alone. Each gamma goes over all sixteen slices, and the
// reference slice is copied from the same input before either path runs.
TEST(SkinColorEffect, FusedLumaStepGivesTheOpenCvBytesForEveryColour) {
    constexpr int Slice = 1 << 20;
    std::vector<std::uint8_t> fused(size_t(Slice) * 4), reference;
    for (float gamma : {1.95f, 2.4f, 1.45f}) {
        const auto table = SkinColorEffect::lumaTable(gamma);
        for (int start = 0; start < (1 << 24); start += Slice) {
            fillSlice(fused, start);
            reference = fused;
            fusedInChunks(fused.data(), Slice, table, nullptr);
            SkinColorEffect::lumaStepOpenCv(reference.data(), Slice, table);
            ASSERT_EQ(fused, reference) << "gamma " << gamma << " slice " << start;
        }
    }
}

// Preset 2's blend is checked twice over the whole colour range: once in its arithmetic form, and
// once with the same weights forced onto the lookup path.
TEST(SkinColorEffect, FusedWeightedBlendGivesTheOpenCvBytesForEveryColour) {
    const auto params = SkinColorEffect::presetParams(2);
    const auto table = SkinColorEffect::lumaTable(params.gamma);
    // The blend by arithmetic where it reproduces OpenCV's tables, and by table lookup.
    auto arithmetic = SkinColorEffect::weightedBlend(params);
    // For preset 2's weights, the arithmetic form matches OpenCV's results, so weightedBlend picks
    // it.
    EXPECT_TRUE(arithmetic.linear);
    auto lookup = arithmetic;
    lookup.linear = false;
    constexpr int Slice = 1 << 20;
    std::vector<std::uint8_t> fused(size_t(Slice) * 4), reference;
    // The layer is the preset's colour with a fourth byte of 0. addWeighted, with an offset of 0,
    // then mixes the frame and the layer per channel, as the fused pass is expected to.
    const cv::Mat layer(1, Slice, CV_8UC4, cv::Scalar(params.blue, params.green, params.red, 0));
    for (const auto* blend : {&arithmetic, &lookup}) {
        for (int start = 0; start < (1 << 24); start += Slice) {
            fillSlice(fused, start);
            reference = fused;
            fusedInChunks(fused.data(), Slice, table, blend);
            SkinColorEffect::lumaStepOpenCv(reference.data(), Slice, table);
            cv::Mat r(1, Slice, CV_8UC4, reference.data());
            cv::addWeighted(r, double(params.frameWeight), layer, double(params.colourWeight), 0.0,
                            r);
            ASSERT_EQ(fused, reference) << "linear " << blend->linear << " slice " << start;
        }
    }
}

// Every kernel on every colour against the OpenCV path: the luma step alone,
// preset 2's blend by arithmetic and by table, and a blend whose frame weight above 1 has no
// fixed-point form. Each slice goes in two calls of uneven length, so the wide kernels hand their
// tails to the narrower ones. Kernels the processor lacks are skipped.
TEST(SkinColorEffect, EverySimdPathGivesTheOpenCvBytes) {
    using skincolor::LumaKernel;
    // All four cases share preset 2's gamma table. Only the blend differs: none, arithmetic,
    // lookup, or a frame weight of 1.2 that has no fixed-point form.
    const auto preset2 = SkinColorEffect::presetParams(2);
    auto strong = preset2;
    strong.frameWeight = 1.2f;
    strong.colourWeight = 0.5f;
    const auto table = SkinColorEffect::lumaTable(preset2.gamma);
    const auto arithmetic = SkinColorEffect::weightedBlend(preset2);
    auto lookup = arithmetic;
    lookup.linear = false;
    const auto beyond = SkinColorEffect::weightedBlend(strong);
    EXPECT_FALSE(beyond.linear);
    struct Case {
        const SkinColorEffect::WeightedBlend* blend;
        const SkinColorEffect::Params* params;
    } cases[] = {
        {nullptr, nullptr}, {&arithmetic, &preset2}, {&lookup, &preset2}, {&beyond, &strong}};

    constexpr int Slice = 1 << 20;
    // The first call covers half the slice plus seven pixels, an odd count. The call boundary
    // therefore falls off every vector width, and each wide kernel must hand its leftover pixels
    // to a narrower path.
    constexpr int FirstCall = Slice / 2 + 7;
    std::vector<std::uint8_t> input(size_t(Slice) * 4), fused, reference;
    for (int start = 0; start < (1 << 24); start += Slice) {
        fillSlice(input, start);
        for (const Case& c : cases) {
            reference = input;
            SkinColorEffect::lumaStepOpenCv(reference.data(), Slice, table);
            if (c.params) {
                cv::Mat r(1, Slice, CV_8UC4, reference.data());
                const cv::Mat layer(1, Slice, CV_8UC4,
                                    cv::Scalar(c.params->blue, c.params->green, c.params->red, 0));
                cv::addWeighted(r, double(c.params->frameWeight), layer,
                                double(c.params->colourWeight), 0.0, r);
            }
            for (LumaKernel kernel :
                 {LumaKernel::Plain, LumaKernel::Sse2, LumaKernel::Avx2, LumaKernel::Avx512Vbmi}) {
                // The enum ranks the kernels from Plain to Avx512Vbmi, so any kernel above the
                // best one the processor supports is skipped.
                if (kernel > skincolor::bestLumaKernel())
                    continue;
                fused = input;
                skincolor::lumaStep(fused.data(), FirstCall, table, c.blend, kernel);
                skincolor::lumaStep(fused.data() + size_t(FirstCall) * 4, Slice - FirstCall, table,
                                    c.blend, kernel);
                ASSERT_EQ(fused, reference)
                    << "kernel " << int(kernel) << " case " << (&c - cases) << " slice " << start;
            }
        }
    }
}

// A buffer one pixel short of a whole frame is left byte for byte as it was, even under preset 5,
// which would change every pixel.
TEST(SkinColorEffect, ShortBufferIsLeftAlone) {
    SkinColorEffect effect;
    effect.setPreset(5);
    std::vector<std::uint8_t> f(Bytes - 4, 9);
    effect.apply(f.data(), int(f.size()), 640, 480);
    EXPECT_EQ(f, std::vector<std::uint8_t>(Bytes - 4, 9));
}
