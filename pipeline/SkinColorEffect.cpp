/*
 * Brightens and tints 4-byte camera pictures in place. setParams or setPreset stores the
 * parameters and marks the cached luma curve stale. apply, under the same mutex, rebuilds the
 * curve and blend tables on first use, runs the fused luma pass when gamma is positive, then adds
 * or weight-blends the colour. Nothing is drawn until parameters have been set once, since that
 * call also allocates the colour layer. The OpenCV luma path defines the bytes the fused pass must
 * reproduce.
 */
#include "SkinColorEffect.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <mutex>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

// State shared by the setters and apply(); every member here is read or written with lock held.
struct SkinColorEffect::Private {
    void applyLuma(cv::Mat& frame);

    cv::Mat colourLayer;
    bool hasLayers = false;
    std::mutex lock;
    cv::Mat yuv;
    std::array<std::uint8_t, 256> luma{};
    // Starts true, but setParams clears it before apply can do any work, so the tables are always
    // built from set parameters.
    bool lumaValid = true;
    WeightedBlend blend;
    Params params;
    int preset = -1;
};

SkinColorEffect::SkinColorEffect() : VideoEffect(CameraOnlyKey), d(std::make_unique<Private>()) {}

SkinColorEffect::~SkinColorEffect() = default;

SkinColorEffect::Params SkinColorEffect::presetParams(int id) {
    Params p;
    switch (id) {
        case 0:
            p.gamma = 1.95f;
            break;
        case 1:
            p.gamma = 2.4f;
            break;
        case 2:
            p.gamma = 1.45f;
            p.blendMode = 2;
            p.red = 255;
            p.green = 181;
            p.blue = 164;
            p.colourWeight = 0.28f;
            p.frameWeight = 0.96f;
            break;
        case 3:
            p.red = 39;
            p.green = 38;
            break;
        case 4:
            p.green = 40;
            break;
        case 5:
            p.red = p.green = p.blue = 55;
            break;
        case 6:
            p.blue = 40;
            break;
        case 7:
            p.red = 40;
            break;
        case 8:
            p.red = 25;
            p.blue = 26;
            break;
        case 9:
            p.green = 66;
            p.blue = 55;
            break;
        default:
            break;
    }
    return p;
}

std::array<std::uint8_t, 256> SkinColorEffect::lumaTable(float gamma) {
    std::array<std::uint8_t, 256> table{};
    // Worked value for gamma 2: i = 64 gives x = 0.25, whose square root 0.5 times 256 is 128;
    // near the top the product reaches 256, hence the clamp to 255.
    const float e = 1.0f / gamma;
    for (int i = 0; i < 256; ++i) {
        const float x = float(i) * 0.00390625f;
        float v = float(std::pow(double(x), double(e)));
        v = v * 256.0f;
        if (v > 255)
            v = 255;
        if (v < 0)
            v = 0;
        table[size_t(i)] = std::uint8_t(v);
    }
    return table;
}

void SkinColorEffect::setPreset(int id) {
    {
        // The mutex is not recursive and setParams takes it itself, so the id is stored in its own
        // scope before that call.
        std::lock_guard lock(d->lock);
        d->preset = id;
    }
    setParams(presetParams(id));
}

int SkinColorEffect::preset() const {
    std::lock_guard lock(d->lock);
    return d->preset;
}

void SkinColorEffect::setParams(const Params& params) {
    std::lock_guard lock(d->lock);
    d->params = params;
    // Makes the next apply() rebuild the curve and, in mode 2, the blend tables from these
    // parameters.
    d->lumaValid = false;
    // The layer is allocated once, at canvas size; until then apply() returns without touching the
    // picture.
    if (!d->hasLayers) {
        d->colourLayer.create(Canvas::Height, Canvas::Width, CV_8UC4);
        d->colourLayer.setTo(cv::Scalar::all(0));
        d->hasLayers = true;
    }
    if (params.blendMode == 0 || params.blendMode == 2)
        d->colourLayer.setTo(cv::Scalar(params.blue, params.green, params.red, 0));
}

void SkinColorEffect::Private::applyLuma(cv::Mat& frame) {
    // Rebuilt lazily here, under the lock apply holds, rather than in setParams.
    if (!lumaValid) {
        luma = lumaTable(params.gamma);
        if (params.blendMode == 2)
            blend = weightedBlend(params);
        lumaValid = true;
    }
    // The frame is treated as rows * cols consecutive pixels; the blend tables go along only in
    // mode 2, where the fused pass finishes the colour step in the same sweep.
    lumaStepFused(frame.data, frame.rows * frame.cols, luma,
                  params.blendMode == 2 ? &blend : nullptr);
}

SkinColorEffect::WeightedBlend SkinColorEffect::weightedBlend(const Params& params) {
    // A ramp long enough for OpenCV's vector loop, as the whole frame is processed.
    cv::Mat ramp(1, 256, CV_8UC4);
    // Pixel v has every channel equal to v, so after the weighted add channel c of pixel v is
    // saturate(v * frameWeight + colour_c * colourWeight) with OpenCV's rounding, stored at c *
    // 256 + v, c in BGRA order.
    for (int v = 0; v < 256; ++v)
        ramp.at<cv::Vec4b>(0, v) = cv::Vec4b::all(std::uint8_t(v));
    const cv::Mat layer(1, 256, CV_8UC4, cv::Scalar(params.blue, params.green, params.red, 0));
    cv::addWeighted(ramp, double(params.frameWeight), layer, double(params.colourWeight), 0.0,
                    ramp);
    WeightedBlend blend;
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 4; ++c)
            blend.tables[size_t(c * 256 + v)] = ramp.at<cv::Vec4b>(0, v)[c];
    // Look for a scale near frameWeight * 65536 and an offset that give every table entry; the
    // offset is then pinned down by the entries themselves.
    blend.linear = true;
    // Only blue, green and red are fitted; the search stops at the first channel with no fit,
    // leaving linear false.
    for (int c = 0; c < 3 && blend.linear; ++c) {
        const std::uint8_t* table = blend.tables.data() + c * 256;
        // For frameWeight 0.96 this is lrint(62914.56) = 62915.
        const long ideal = std::lrint(double(params.frameWeight) * 65536.0);
        bool found = false;
        // Scales are tried outward from the ideal, up to 2048 either side, so the first fit found
        // is the one closest to it.
        for (long step = 0; step <= 2048 && !found; ++step) {
            for (long scale : {ideal - step, ideal + step}) {
                if (found || scale < 0 || scale > 65535)
                    continue;
                long low = 0, high = 65535;
                // Entry x holds when table[x] * 256 <= product + offset <= table[x] * 256 + 255,
                // so that (product + offset) / 256 rounded down gives it; a saturated 255 entry
                // bounds the offset only from below.
                for (long x = 0; x < 256; ++x) {
                    const long product = (x * 256 * scale) >> 16;
                    low = std::max(low, long(table[x]) * 256 - product);
                    if (table[x] < 255)
                        high = std::min(high, long(table[x]) * 256 + 255 - product);
                }
                if (low <= high) {
                    blend.scale[size_t(c)] = std::uint16_t(scale);
                    blend.offset[size_t(c)] = std::uint16_t(low);
                    found = true;
                }
            }
        }
        blend.linear = found;
    }
    return blend;
}

void SkinColorEffect::lumaStepOpenCv(std::uint8_t* data, int pixels,
                                     const std::array<std::uint8_t, 256>& table) {
    if (!data || pixels <= 0)
        return;
    cv::Mat frame(1, pixels, CV_8UC4, data);
    cv::Mat yuv;
    cv::cvtColor(frame, yuv, cv::COLOR_BGRA2BGR);
    cv::cvtColor(yuv, yuv, cv::COLOR_BGR2YUV);
    std::uint8_t* p = yuv.ptr<std::uint8_t>(0);
    // Only Y, the first of each three bytes, goes through the table; U and V pass unchanged.
    for (int x = 0; x < pixels; ++x)
        p[x * 3] = table[p[x * 3]];
    cv::cvtColor(yuv, yuv, cv::COLOR_YUV2BGR);
    cv::cvtColor(yuv, frame, cv::COLOR_BGR2BGRA);
}

void SkinColorEffect::lumaStepFused(std::uint8_t* data, int pixels,
                                    const std::array<std::uint8_t, 256>& table,
                                    const WeightedBlend* blend) {
    skincolor::lumaStep(data, pixels, table, blend);
}

// The lock is held for the whole pass, so parameters cannot change between the luma and colour
// steps; geometry comes from Canvas, not from the ignored width and height.
void SkinColorEffect::apply(std::uint8_t* data, int bytes, int, int) {
    std::lock_guard lock(d->lock);
    if (!d->hasLayers || !data)
        return;
    if (!Canvas::holdsPicture(bytes))
        return;
    cv::Mat frame(Canvas::Height, Canvas::Width, CV_8UC4, data, Canvas::Stride);
    if (d->params.gamma > 0)
        d->applyLuma(frame);
    // Adding colour 0 changes nothing; the gamma-only presets skip that pass.
    if (d->params.blendMode == 0 && (d->params.blue | d->params.green | d->params.red) != 0) {
        // cv::add saturates each 8-bit channel at 255, and the fourth channel has 0 added.
        cv::add(frame, cv::Scalar(d->params.blue, d->params.green, d->params.red, 0), frame);
    } else if (d->params.blendMode == 2 && !(d->params.gamma > 0)) {
        // With a luma step the fused pass has already blended the colour in.
        cv::addWeighted(frame, double(d->params.frameWeight), d->colourLayer,
                        double(d->params.colourWeight), 0.0, frame);
    }
}
