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
    // Look for a scale near frameWeight * 65536 and an offset that give every table entry; the
    // offset is then pinned down by the entries themselves.
    blend.linear = true;
    for (int c = 0; c < 3 && blend.linear; ++c) {
        const std::uint8_t* table = blend.tables.data() + c * 256;
        const long ideal = std::lrint(double(params.frameWeight) * 65536.0);
        bool found = false;
        for (long step = 0; step <= 2048 && !found; ++step) {
            for (long scale : {ideal - step, ideal + step}) {
                if (found || scale < 0 || scale > 65535)
                    continue;
                long low = 0, high = 65535;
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
#define TERNBOX_AVX2 __attribute__((target("avx2")))

// Y of eight pixels in 32-bit lanes; the rounding term rides in the green pair's high half.
TERNBOX_AVX2 inline __m256i lumaOf8(__m256i px) {
    const __m256i br = _mm256_and_si256(px, _mm256_set1_epi32(0x00FF00FF));
    const __m256i g1 =
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(px, 8), _mm256_set1_epi32(0xFF)),
                        _mm256_set1_epi32(0x10000));
    return _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(br, _mm256_set1_epi32(B2Y | (R2Y << 16))),
                         _mm256_madd_epi16(g1, _mm256_set1_epi32(G2Y | (YuvRound << 16)))),
        YuvShift);
}

// The luma table as sixteen rows of sixteen, each row in both 128-bit lanes for vpshufb.
struct LumaRows {
    __m256i row[16];
};

TERNBOX_AVX2 inline LumaRows lumaRows(const std::array<std::uint8_t, 256>& table) {
    LumaRows rows;
    for (int h = 0; h < 16; ++h)
        rows.row[h] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data() + h * 16)));
    return rows;
}

// table[idx] for 32 bytes without gathers: every row is looked up by the low nibble, then a
// tree of byte blends picks the row by the high nibble's bits, each shifted up to bit 7.
// Written out in full: GCC keeps a loop over an array of registers on the stack.
TERNBOX_AVX2 inline __m256i lookup32(__m256i idx, const LumaRows& rows) {
    const __m256i low = _mm256_and_si256(idx, _mm256_set1_epi8(0x0F));
    const __m256i* r = rows.row;
    const __m256i bit4 = _mm256_slli_epi16(idx, 3);
    const __m256i l0 =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(r[0], low), _mm256_shuffle_epi8(r[1], low), bit4);
    const __m256i l1 =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(r[2], low), _mm256_shuffle_epi8(r[3], low), bit4);
    const __m256i l2 =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(r[4], low), _mm256_shuffle_epi8(r[5], low), bit4);
    const __m256i l3 =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(r[6], low), _mm256_shuffle_epi8(r[7], low), bit4);
    const __m256i l4 =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(r[8], low), _mm256_shuffle_epi8(r[9], low), bit4);
    const __m256i l5 =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(r[10], low), _mm256_shuffle_epi8(r[11], low), bit4);
    const __m256i l6 =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(r[12], low), _mm256_shuffle_epi8(r[13], low), bit4);
    const __m256i l7 =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(r[14], low), _mm256_shuffle_epi8(r[15], low), bit4);
    const __m256i bit5 = _mm256_slli_epi16(idx, 2);
    const __m256i m0 = _mm256_blendv_epi8(l0, l1, bit5), m1 = _mm256_blendv_epi8(l2, l3, bit5);
    const __m256i m2 = _mm256_blendv_epi8(l4, l5, bit5), m3 = _mm256_blendv_epi8(l6, l7, bit5);
    const __m256i bit6 = _mm256_slli_epi16(idx, 1);
    return _mm256_blendv_epi8(_mm256_blendv_epi8(m0, m1, bit6), _mm256_blendv_epi8(m2, m3, bit6),
                              idx);
}

// The blend's fixed-point constants in registers, loaded once per call.
struct BlendWords {
    __m256i scale[3];
    __m256i offset[3];
    __m256i alpha;
};

// The blend's fixed-point form on sixteen words holding x << 8.
TERNBOX_AVX2 inline __m256i blendWords(__m256i shifted, __m256i scale, __m256i offset) {
    return _mm256_srli_epi16(_mm256_adds_epu16(_mm256_mulhi_epu16(shifted, scale), offset), 8);
}

// The colour half of the luma step for sixteen pixels (the eight of |pa|, the eight of |pb|) in
// 16-bit lanes, given their Y and table Y as packed from the two halves. The chroma terms are
// OpenCV's 14-bit descales rewritten for vpmulhrsw, which gives (a * b + 2^14) >> 15 exactly:
// U - 128 = mulhrs(b - Y, 2 * B2U), V - 128 likewise, and the terms for blue and red are
// mulhrs(4 * (U - 128), U2B / 2) and mulhrs(4 * (V - 128), V2R / 2), both coefficients being
// even. G's two products are summed in 32 bits first, as one rounding covers both.
TERNBOX_AVX2 inline void finish16(std::uint8_t* pa, std::uint8_t* pb, __m256i a, __m256i b,
                                  __m256i y, __m256i y2, const BlendWords* blend) {
    const __m256i spread =
        _mm256_setr_epi8(0, -128, 4, -128, 8, -128, 12, -128, 2, -128, 6, -128, 10, -128, 14, -128,
                         0, -128, 4, -128, 8, -128, 12, -128, 2, -128, 6, -128, 10, -128, 14, -128);
    const __m256i wa = _mm256_shuffle_epi8(a, spread);
    const __m256i wb = _mm256_shuffle_epi8(b, spread);
    const __m256i blue = _mm256_unpacklo_epi64(wa, wb);
    const __m256i red = _mm256_unpackhi_epi64(wa, wb);
    const __m256i u = _mm256_mulhrs_epi16(_mm256_sub_epi16(blue, y), _mm256_set1_epi16(2 * B2U));
    __m256i v = _mm256_mulhrs_epi16(_mm256_sub_epi16(red, y), _mm256_set1_epi16(2 * R2V));
    // V can leave 0..255 before the offset of 128 and is saturated; U never does.
    v = _mm256_min_epi16(_mm256_max_epi16(v, _mm256_set1_epi16(-128)), _mm256_set1_epi16(127));
    const __m256i ob =
        _mm256_mulhrs_epi16(_mm256_slli_epi16(u, 2), _mm256_set1_epi16(std::int16_t(U2B / 2)));
    const __m256i orr = _mm256_mulhrs_epi16(_mm256_slli_epi16(v, 2), _mm256_set1_epi16(V2R / 2));
    const __m256i coefG = _mm256_set1_epi32((U2G & 0xFFFF) | (V2G << 16));
    const __m256i round = _mm256_set1_epi32(YuvRound);
    const __m256i gLow = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(u, v), coefG), round), YuvShift);
    const __m256i gHigh = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(u, v), coefG), round), YuvShift);
    const __m256i og = _mm256_packs_epi32(gLow, gHigh);
    // Blue and red bytes, green and fourth bytes, saturated by the packs.
    __m256i br = _mm256_packus_epi16(_mm256_add_epi16(y2, ob), _mm256_add_epi16(y2, orr));
    __m256i ga = _mm256_packus_epi16(_mm256_add_epi16(y2, og), _mm256_set1_epi16(255));
    if (blend) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i bw =
            blendWords(_mm256_unpacklo_epi8(zero, br), blend->scale[0], blend->offset[0]);
        const __m256i gw =
            blendWords(_mm256_unpacklo_epi8(zero, ga), blend->scale[1], blend->offset[1]);
        const __m256i rw =
            blendWords(_mm256_unpackhi_epi8(zero, br), blend->scale[2], blend->offset[2]);
        br = _mm256_packus_epi16(bw, rw);
        ga = _mm256_packus_epi16(gw, blend->alpha);
    }
    const __m256i bg = _mm256_unpacklo_epi8(br, ga);
    const __m256i ra = _mm256_unpackhi_epi8(br, ga);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pa), _mm256_unpacklo_epi16(bg, ra));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pb), _mm256_unpackhi_epi16(bg, ra));
}

// Thirty-two pixels with their Y, as words (two registers of sixteen) and packed as bytes for
// the table lookup. Every pack and unpack works within 128-bit lanes and is undone later in the
// same order, so pixels end where they started.
struct Block32 {
    __m256i px0, px1, px2, px3;
    __m256i y01, y23;
    __m256i yBytes;
};

TERNBOX_AVX2 inline Block32 loadBlock(const std::uint8_t* p) {
    Block32 k;
    k.px0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    k.px1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    k.px2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
    k.px3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
    k.y01 = _mm256_packs_epi32(lumaOf8(k.px0), lumaOf8(k.px1));
    k.y23 = _mm256_packs_epi32(lumaOf8(k.px2), lumaOf8(k.px3));
    k.yBytes = _mm256_packus_epi16(k.y01, k.y23);
    return k;
}

// Finishes a block given the table's Y for its bytes; a blend that the fixed-point form does
// not reproduce goes through its tables afterwards.
TERNBOX_AVX2 inline void storeBlock(std::uint8_t* p, const Block32& k, __m256i y2,
                                    const BlendWords* linear,
                                    const SkinColorEffect::WeightedBlend* blend) {
    const __m256i zero = _mm256_setzero_si256();
    finish16(p, p + 32, k.px0, k.px1, k.y01, _mm256_unpacklo_epi8(y2, zero), linear);
    finish16(p + 64, p + 96, k.px2, k.px3, k.y23, _mm256_unpackhi_epi8(y2, zero), linear);
    if (blend && !linear)
        for (int j = 0; j < 128; ++j)
            p[j] = blend->tables[size_t((j & 3) * 256 + p[j])];
}

TERNBOX_AVX2 inline BlendWords blendWordsOf(const SkinColorEffect::WeightedBlend* blend) {
    BlendWords words{};
    if (blend) {
        for (size_t c = 0; c < 3; ++c) {
            words.scale[c] = _mm256_set1_epi16(std::int16_t(blend->scale[c]));
            words.offset[c] = _mm256_set1_epi16(std::int16_t(blend->offset[c]));
        }
        words.alpha = _mm256_set1_epi16(blend->tables[3 * 256 + 255]);
    }
    return words;
}

TERNBOX_AVX2 int lumaStepAvx2(std::uint8_t* data, int pixels,
                              const std::array<std::uint8_t, 256>& table,
                              const SkinColorEffect::WeightedBlend* blend) {
    const LumaRows rows = lumaRows(table);
    const BlendWords words = blendWordsOf(blend);
    const BlendWords* linear = blend && blend->linear ? &words : nullptr;
    int i = 0;
    for (; i + 32 <= pixels; i += 32) {
        std::uint8_t* p = data + std::ptrdiff_t(i) * 4;
        const Block32 k = loadBlock(p);
        storeBlock(p, k, lookup32(k.yBytes, rows), linear, blend);
    }
    return i;
}

#define TERNBOX_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))

// The same pass with the table lookup done by vpermi2b, 64 entries an instruction, in place
// of the sixteen shuffles and fifteen blends; bits 6 and 7 of Y pick among the four results.
TERNBOX_AVX512 int lumaStepAvx512(std::uint8_t* data, int pixels,
                                  const std::array<std::uint8_t, 256>& table,
                                  const SkinColorEffect::WeightedBlend* blend) {
    __m256i t[8];
    for (int j = 0; j < 8; ++j)
        t[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.data() + j * 32));
    const BlendWords words = blendWordsOf(blend);
    const BlendWords* linear = blend && blend->linear ? &words : nullptr;
    const __m256i bit6 = _mm256_set1_epi8(0x40);
    int i = 0;
    for (; i + 32 <= pixels; i += 32) {
        std::uint8_t* p = data + std::ptrdiff_t(i) * 4;
        const Block32 k = loadBlock(p);
        const __m256i idx = k.yBytes;
        const __mmask32 upper = _mm256_test_epi8_mask(idx, bit6);
        const __m256i low = _mm256_mask_blend_epi8(upper, _mm256_permutex2var_epi8(t[0], idx, t[1]),
                                                   _mm256_permutex2var_epi8(t[2], idx, t[3]));
        const __m256i high =
            _mm256_mask_blend_epi8(upper, _mm256_permutex2var_epi8(t[4], idx, t[5]),
                                   _mm256_permutex2var_epi8(t[6], idx, t[7]));
        storeBlock(p, k, _mm256_mask_blend_epi8(_mm256_movepi8_mask(idx), low, high), linear,
                   blend);
    }
    return i;
}
#endif

}  // namespace

SkinColorEffect::Simd SkinColorEffect::bestSimd() {
#if defined(__x86_64__)
    static const Simd best = __builtin_cpu_supports("avx512vbmi") &&
                                     __builtin_cpu_supports("avx512vl") &&
                                     __builtin_cpu_supports("avx512bw")
                                 ? Simd::Avx512Vbmi
                             : __builtin_cpu_supports("avx2") ? Simd::Avx2
                                                              : Simd::Sse2;
    return best;
#elif defined(__SSE2__)
    return Simd::Sse2;
#else
    return Simd::Scalar;
#endif
}

void SkinColorEffect::lumaStepFused(std::uint8_t* data, int pixels,
                                    const std::array<std::uint8_t, 256>& table,
                                    const WeightedBlend* blend) {
    lumaStepFused(data, pixels, table, blend, bestSimd());
}

void SkinColorEffect::lumaStepFused(std::uint8_t* data, int pixels,
                                    const std::array<std::uint8_t, 256>& table,
                                    const WeightedBlend* blend, Simd simd) {
    if (!data || pixels <= 0)
        return;
    simd = std::min(simd, bestSimd());
    const std::uint8_t* colour = blend ? blend->tables.data() : nullptr;
    int i = 0;
#if defined(__x86_64__)
    if (simd == Simd::Avx512Vbmi)
        i = lumaStepAvx512(data, pixels, table, blend);
    else if (simd == Simd::Avx2)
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
    for (; simd != Simd::Scalar && i + 4 <= pixels; i += 4) {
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
