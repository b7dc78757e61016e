#include "SkinColorEffect.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <mutex>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr int CanvasWidth = 640;
constexpr int CanvasHeight = 480;
constexpr int CanvasStride = CanvasWidth * 4;
}  // namespace

struct SkinColorEffect::Private {
    void applyLuma(cv::Mat& frame);

    cv::Mat colourLayer;
    bool hasLayers = false;
    std::mutex lock;
    cv::Mat yuv;
    std::array<std::uint8_t, 256> luma{};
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
    d->lumaValid = false;
    if (!d->hasLayers) {
        d->colourLayer.create(CanvasHeight, CanvasWidth, CV_8UC4);
        d->colourLayer.setTo(cv::Scalar::all(0));
        d->hasLayers = true;
    }
    if (params.blendMode == 0 || params.blendMode == 2)
        d->colourLayer.setTo(cv::Scalar(params.blue, params.green, params.red, 0));
}

void SkinColorEffect::Private::applyLuma(cv::Mat& frame) {
    if (!lumaValid) {
        luma = lumaTable(params.gamma);
        if (params.blendMode == 2)
            blend = weightedBlend(params);
        lumaValid = true;
    }
    lumaStepFused(frame.data, frame.rows * frame.cols, luma,
                  params.blendMode == 2 ? &blend : nullptr);
}

SkinColorEffect::WeightedBlend SkinColorEffect::weightedBlend(const Params& params) {
    // A ramp long enough for OpenCV's vector loop, as the whole frame is processed.
    cv::Mat ramp(1, 256, CV_8UC4);
    for (int v = 0; v < 256; ++v)
        ramp.at<cv::Vec4b>(0, v) = cv::Vec4b::all(std::uint8_t(v));
    const cv::Mat layer(1, 256, CV_8UC4, cv::Scalar(params.blue, params.green, params.red, 0));
    cv::addWeighted(ramp, double(params.frameWeight), layer, double(params.colourWeight), 0.0,
                    ramp);
    WeightedBlend blend;
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 4; ++c)
            blend.tables[size_t(c * 256 + v)] = ramp.at<cv::Vec4b>(0, v)[c];
    blend.frameWeight = params.frameWeight;
    const std::uint8_t colour[3] = {params.blue, params.green, params.red};
    blend.linear = true;
    for (int c = 0; c < 3; ++c) {
        blend.offsets[size_t(c)] = float(colour[c]) * params.colourWeight;
        for (int v = 0; v < 256 && blend.linear; ++v) {
            const long r = std::lrint(float(v) * blend.frameWeight + blend.offsets[size_t(c)]);
            blend.linear = std::clamp(r, 0L, 255L) == blend.tables[size_t(c * 256 + v)];
        }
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
    for (int x = 0; x < pixels; ++x)
        p[x * 3] = table[p[x * 3]];
    cv::cvtColor(yuv, yuv, cv::COLOR_YUV2BGR);
    cv::cvtColor(yuv, frame, cv::COLOR_BGR2BGRA);
}

namespace {

// OpenCV's 8-bit BT.601 YUV conversions in 14-bit fixed point.
constexpr int YuvShift = 14;
constexpr int YuvRound = 1 << (YuvShift - 1);
constexpr int B2Y = 1868, G2Y = 9617, R2Y = 4899;
constexpr int B2U = 8061, R2V = 14369;
constexpr int U2B = 33292, U2G = -6472, V2G = -9519, V2R = 18678;
constexpr int ChromaDelta = 128 << YuvShift;

inline int descale(int v) {
    return (v + YuvRound) >> YuvShift;
}

inline std::uint8_t saturate(int v) {
    return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

void lumaPixel(std::uint8_t* p, const std::array<std::uint8_t, 256>& table,
               const std::uint8_t* colour) {
    const int b = p[0], g = p[1], r = p[2];
    const int y = descale(b * B2Y + g * G2Y + r * R2Y);
    const int u = saturate(descale((b - y) * B2U + ChromaDelta)) - 128;
    const int v = saturate(descale((r - y) * R2V + ChromaDelta)) - 128;
    const int y2 = table[size_t(saturate(y))];
    p[0] = saturate(y2 + descale(u * U2B));
    p[1] = saturate(y2 + descale(u * U2G + v * V2G));
    p[2] = saturate(y2 + descale(v * V2R));
    p[3] = 255;
    if (colour)
        for (int c = 0; c < 4; ++c)
            p[c] = colour[c * 256 + p[c]];
}

#if defined(__x86_64__)
// The same arithmetic as the SSE2 loop below, eight pixels at a time; every 128-bit half holds
// four pixels and goes through the same packs and unpacks.
__attribute__((target("avx2"))) int lumaStepAvx2(std::uint8_t* data, int pixels,
                                                 const std::array<std::uint8_t, 256>& table,
                                                 const SkinColorEffect::WeightedBlend* blend) {
    alignas(32) std::int32_t wide[256];
    alignas(32) std::int32_t colourWide[3][256];
    const bool gather = blend && !blend->linear;
    for (int i = 0; i < 256; ++i) {
        wide[i] = table[size_t(i)];
        for (int c = 0; c < 3 && gather; ++c)
            colourWide[c][i] = blend->tables[size_t(c * 256 + i)];
    }
    const __m256i colourAlpha = _mm256_set1_epi32(blend ? blend->tables[3 * 256 + 255] : 255);
    const __m256 weight = _mm256_set1_ps(blend ? blend->frameWeight : 1.0f);
    const __m256 offsetB = _mm256_set1_ps(blend ? blend->offsets[0] : 0.0f);
    const __m256 offsetG = _mm256_set1_ps(blend ? blend->offsets[1] : 0.0f);
    const __m256 offsetR = _mm256_set1_ps(blend ? blend->offsets[2] : 0.0f);
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256i pairMask = _mm256_set1_epi32(0x00FF00FF);
    const __m256i one16High = _mm256_set1_epi32(0x10000);
    const __m256i coefBR = _mm256_set1_epi32(B2Y | (R2Y << 16));
    const __m256i coefGRound = _mm256_set1_epi32(G2Y | (YuvRound << 16));
    const __m256i coefU = _mm256_set1_epi32(B2U);
    const __m256i coefV = _mm256_set1_epi32(R2V);
    const __m256i chroma = _mm256_set1_epi32(ChromaDelta + YuvRound);
    const __m256i round = _mm256_set1_epi32(YuvRound);
    const __m256i coefUB = _mm256_set1_epi32((U2B / 2) | ((U2B / 2) << 16));
    const __m256i coefUVG = _mm256_set1_epi32((U2G & 0xFFFF) | (V2G << 16));
    const __m256i coefVR = _mm256_set1_epi32(V2R);
    const __m256i c128 = _mm256_set1_epi32(128);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i alpha = _mm256_set1_epi32(255);
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= pixels; i += 8) {
        std::uint8_t* p = data + std::ptrdiff_t(i) * 4;
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_and_si256(px, byteMask);
        const __m256i r = _mm256_and_si256(_mm256_srli_epi32(px, 16), byteMask);
        const __m256i br = _mm256_and_si256(px, pairMask);
        const __m256i g1 =
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(px, 8), byteMask), one16High);
        const __m256i y = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(br, coefBR), _mm256_madd_epi16(g1, coefGRound)),
            YuvShift);
        const __m256i by = _mm256_and_si256(_mm256_sub_epi32(b, y), low16);
        const __m256i ry = _mm256_and_si256(_mm256_sub_epi32(r, y), low16);
        const __m256i u = _mm256_sub_epi32(
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(by, coefU), chroma), YuvShift),
            c128);
        __m256i v =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(ry, coefV), chroma), YuvShift);
        v = _mm256_sub_epi32(_mm256_min_epi16(_mm256_max_epi16(v, zero), byteMask), c128);
        alignas(32) std::int32_t lumaIn[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lumaIn), y);
        const __m256i y2 =
            _mm256_setr_epi32(wide[lumaIn[0]], wide[lumaIn[1]], wide[lumaIn[2]], wide[lumaIn[3]],
                              wide[lumaIn[4]], wide[lumaIn[5]], wide[lumaIn[6]], wide[lumaIn[7]]);
        const __m256i uLow = _mm256_and_si256(u, low16);
        const __m256i vLow = _mm256_and_si256(v, low16);
        const __m256i uu = _mm256_or_si256(uLow, _mm256_slli_epi32(u, 16));
        const __m256i uv = _mm256_or_si256(uLow, _mm256_slli_epi32(v, 16));
        __m256i ob = _mm256_add_epi32(
            y2,
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(uu, coefUB), round), YuvShift));
        __m256i og = _mm256_add_epi32(
            y2,
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(uv, coefUVG), round), YuvShift));
        __m256i orr = _mm256_add_epi32(
            y2,
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(vLow, coefVR), round), YuvShift));
        __m256i oa = alpha;
        if (blend) {
            ob = _mm256_min_epi32(_mm256_max_epi32(ob, zero), byteMask);
            og = _mm256_min_epi32(_mm256_max_epi32(og, zero), byteMask);
            orr = _mm256_min_epi32(_mm256_max_epi32(orr, zero), byteMask);
            if (gather) {
                ob = _mm256_i32gather_epi32(colourWide[0], ob, 4);
                og = _mm256_i32gather_epi32(colourWide[1], og, 4);
                orr = _mm256_i32gather_epi32(colourWide[2], orr, 4);
            } else {
                // Rounded to nearest even by the default rounding mode, as OpenCV rounds.
                ob = _mm256_cvtps_epi32(
                    _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(ob), weight), offsetB));
                og = _mm256_cvtps_epi32(
                    _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(og), weight), offsetG));
                orr = _mm256_cvtps_epi32(
                    _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(orr), weight), offsetR));
            }
            oa = colourAlpha;
        }
        const __m256i planar =
            _mm256_packus_epi16(_mm256_packs_epi32(ob, og), _mm256_packs_epi32(orr, oa));
        const __m256i bg = _mm256_unpacklo_epi8(planar, _mm256_srli_si256(planar, 4));
        const __m256i ra =
            _mm256_unpacklo_epi8(_mm256_srli_si256(planar, 8), _mm256_srli_si256(planar, 12));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_unpacklo_epi16(bg, ra));
    }
    return i;
}
#endif

}  // namespace

void SkinColorEffect::lumaStepFused(std::uint8_t* data, int pixels,
                                    const std::array<std::uint8_t, 256>& table,
                                    const WeightedBlend* blend) {
    if (!data || pixels <= 0)
        return;
    const std::uint8_t* colour = blend ? blend->tables.data() : nullptr;
    int i = 0;
#if defined(__x86_64__)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2)
        i = lumaStepAvx2(data, pixels, table, blend);
#endif
#if defined(__SSE2__)
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i pairMask = _mm_set1_epi32(0x00FF00FF);
    const __m128i one16High = _mm_set1_epi32(0x10000);
    const __m128i coefBR = _mm_set1_epi32(B2Y | (R2Y << 16));
    const __m128i coefGRound = _mm_set1_epi32(G2Y | (YuvRound << 16));
    const __m128i coefU = _mm_set1_epi32(B2U);
    const __m128i coefV = _mm_set1_epi32(R2V);
    const __m128i chroma = _mm_set1_epi32(ChromaDelta + YuvRound);
    const __m128i round = _mm_set1_epi32(YuvRound);
    const __m128i coefUB = _mm_set1_epi32((U2B / 2) | ((U2B / 2) << 16));
    const __m128i coefUVG = _mm_set1_epi32((U2G & 0xFFFF) | (V2G << 16));
    const __m128i coefVR = _mm_set1_epi32(V2R);
    const __m128i c128 = _mm_set1_epi32(128);
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128i alpha = _mm_set1_epi32(255);
    alignas(16) std::int32_t lumaIn[4];
    for (; i + 4 <= pixels; i += 4) {
        std::uint8_t* p = data + std::ptrdiff_t(i) * 4;
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_and_si128(px, byteMask);
        const __m128i r = _mm_and_si128(_mm_srli_epi32(px, 16), byteMask);
        const __m128i br = _mm_and_si128(px, pairMask);
        const __m128i g1 = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(px, 8), byteMask), one16High);
        const __m128i y = _mm_srai_epi32(
            _mm_add_epi32(_mm_madd_epi16(br, coefBR), _mm_madd_epi16(g1, coefGRound)), YuvShift);
        // (b - y) and (r - y) fit in the low 16 bits with the high half zero for madd.
        const __m128i by = _mm_and_si128(_mm_sub_epi32(b, y), low16);
        const __m128i ry = _mm_and_si128(_mm_sub_epi32(r, y), low16);
        // U stays within 17..239 for any colour; V can leave 0..255 and is saturated. Both fit
        // in 16 bits, so 16-bit min and max on the 32-bit lanes clamp them exactly.
        const __m128i u = _mm_sub_epi32(
            _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(by, coefU), chroma), YuvShift), c128);
        __m128i v = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ry, coefV), chroma), YuvShift);
        v = _mm_sub_epi32(_mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), byteMask), c128);
        _mm_store_si128(reinterpret_cast<__m128i*>(lumaIn), y);
        const __m128i y2 = _mm_setr_epi32(table[size_t(lumaIn[0])], table[size_t(lumaIn[1])],
                                          table[size_t(lumaIn[2])], table[size_t(lumaIn[3])]);
        const __m128i uLow = _mm_and_si128(u, low16);
        const __m128i vLow = _mm_and_si128(v, low16);
        const __m128i uu = _mm_or_si128(uLow, _mm_slli_epi32(u, 16));
        const __m128i uv = _mm_or_si128(uLow, _mm_slli_epi32(v, 16));
        const __m128i ob = _mm_add_epi32(
            y2, _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(uu, coefUB), round), YuvShift));
        const __m128i og = _mm_add_epi32(
            y2, _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(uv, coefUVG), round), YuvShift));
        const __m128i orr = _mm_add_epi32(
            y2, _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(vLow, coefVR), round), YuvShift));
        // Bytes b0..b3 g0..g3 r0..r3 a0..a3, then interleaved into four pixels.
        const __m128i planar =
            _mm_packus_epi16(_mm_packs_epi32(ob, og), _mm_packs_epi32(orr, alpha));
        const __m128i bg = _mm_unpacklo_epi8(planar, _mm_srli_si128(planar, 4));
        const __m128i ra = _mm_unpacklo_epi8(_mm_srli_si128(planar, 8), _mm_srli_si128(planar, 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi16(bg, ra));
        if (colour)
            for (int k = 0; k < 16; ++k)
                p[k] = colour[(k & 3) * 256 + p[k]];
    }
#endif
    for (; i < pixels; ++i)
        lumaPixel(data + std::ptrdiff_t(i) * 4, table, colour);
}

void SkinColorEffect::apply(std::uint8_t* data, int bytes, int, int) {
    std::lock_guard lock(d->lock);
    if (!d->hasLayers || !data)
        return;
    // A short buffer is left alone rather than read and written past its end.
    if (bytes < CanvasStride * CanvasHeight)
        return;
    cv::Mat frame(CanvasHeight, CanvasWidth, CV_8UC4, data, CanvasStride);
    if (d->params.gamma > 0)
        d->applyLuma(frame);
    // Adding colour 0 changes nothing; the gamma-only presets skip that pass.
    if (d->params.blendMode == 0 && (d->params.blue | d->params.green | d->params.red) != 0) {
        cv::add(frame, cv::Scalar(d->params.blue, d->params.green, d->params.red, 0), frame);
    } else if (d->params.blendMode == 2 && !(d->params.gamma > 0)) {
        // With a luma step the fused pass has already blended the colour in.
        cv::addWeighted(frame, double(d->params.frameWeight), d->colourLayer,
                        double(d->params.colourWeight), 0.0, frame);
    }
}
