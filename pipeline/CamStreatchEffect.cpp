#include "CamStreatchEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Canvas.h"

namespace {

// One output row as a blend of two band rows, with weights in 11-bit fixed point (they add up
// to 2048).
struct RowTap {
    int row0 = 0;
    int row1 = 0;
    int weight0 = 0;
    int weight1 = 0;
};

// The band keeps its width, so bilinear scaling reduces to a blend of two rows. The taps and
// the arithmetic are OpenCV's for an 8-bit linear resize (half-pixel centres, clamped rows,
// weights rounded from floats, its vector path's rounding), so the picture is byte for byte
// what cv::resize gives, in one pass and without a second copy of the frame.
std::vector<RowTap> rowTaps(int bandHeight, int height) {
    std::vector<RowTap> taps(static_cast<std::size_t>(height));
    const double scale = 1.0 / (double(height) / double(bandHeight));
    for (int dy = 0; dy < height; ++dy) {
        float fy = float((dy + 0.5) * scale - 0.5);
        const int sy = int(std::floor(fy));
        fy -= float(sy);
        RowTap& tap = taps[std::size_t(dy)];
        tap.row0 = std::clamp(sy, 0, bandHeight - 1);
        tap.row1 = std::clamp(sy + 1, 0, bandHeight - 1);
        tap.weight0 = int(std::lrint((1.f - fy) * 2048.f));
        tap.weight1 = int(std::lrint(fy * 2048.f));
    }
    return taps;
}

inline std::uint8_t blend(int a, int b, int weight0, int weight1) {
    return std::uint8_t(std::min(255, (((a * weight0) >> 9) + ((b * weight1) >> 9) + 2) >> 2));
}

#if defined(__x86_64__)
// Samples times 128 against the weights, high halves of the products: the samples' own
// (a * w) >> 9. Unpacking and packing both work per 128-bit lane, so the order is kept.
__attribute__((target("avx2"))) inline __m256i blendHalfAvx2(__m256i x, __m256i y, __m256i w0,
                                                             __m256i w1) {
    const __m256i p = _mm256_mulhi_epi16(_mm256_slli_epi16(x, 7), w0);
    const __m256i q = _mm256_mulhi_epi16(_mm256_slli_epi16(y, 7), w1);
    return _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(p, q), _mm256_set1_epi16(2)), 2);
}

__attribute__((target("avx2"))) int blendAvx2(const std::uint8_t* a, const std::uint8_t* b,
                                              std::uint8_t* out, int bytes, int weight0,
                                              int weight1) {
    const __m256i w0 = _mm256_set1_epi16(short(weight0));
    const __m256i w1 = _mm256_set1_epi16(short(weight1));
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i low =
            blendHalfAvx2(_mm256_unpacklo_epi8(va, zero), _mm256_unpacklo_epi8(vb, zero), w0, w1);
        const __m256i high =
            blendHalfAvx2(_mm256_unpackhi_epi8(va, zero), _mm256_unpackhi_epi8(vb, zero), w0, w1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(low, high));
    }
    return i;
}

int blendSse2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int bytes,
              int weight0, int weight1) {
    const __m128i w0 = _mm_set1_epi16(short(weight0));
    const __m128i w1 = _mm_set1_epi16(short(weight1));
    const __m128i two = _mm_set1_epi16(2);
    const __m128i zero = _mm_setzero_si128();
    const auto half = [&](__m128i x, __m128i y) {
        const __m128i p = _mm_mulhi_epi16(_mm_slli_epi16(x, 7), w0);
        const __m128i q = _mm_mulhi_epi16(_mm_slli_epi16(y, 7), w1);
        return _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p, q), two), 2);
    };
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i low = half(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
        const __m128i high = half(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
    return i;
}
#endif

void blendRow(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int bytes,
              int weight0, int weight1) {
    int i = 0;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    i = avx2 ? blendAvx2(a, b, out, bytes, weight0, weight1)
             : blendSse2(a, b, out, bytes, weight0, weight1);
#endif
    for (; i < bytes; ++i)
        out[i] = blend(a[i], b[i], weight0, weight1);
}

}  // namespace

struct CamStreatchEffect::Private {
    // The band as it was before this frame's stretch overwrote it.
    std::vector<std::uint8_t> band;
    std::vector<RowTap> taps;
    int bandTop = 0;
    int bandHeight = 0;
    std::mutex lock;
};

CamStreatchEffect::CamStreatchEffect(int strength)
    : VideoEffect(10), d(std::make_unique<Private>()) {
    setStrength(strength);
}

CamStreatchEffect::~CamStreatchEffect() = default;

void CamStreatchEffect::setStrength(int strength) {
    std::lock_guard lock(d->lock);
    d->band.clear();
    d->taps.clear();
    d->bandTop = d->bandHeight = 0;
    if (strength <= 0)
        return;
    // Beyond 100 the band would shrink towards no rows at all.
    strength = std::min(strength, MaxStrength);
    const int h = Canvas::Height;
    const int k = int(std::int64_t(h) * strength / 100);
    const int b = int(std::int64_t(h) * h / (std::int64_t(h) + k));
    d->bandTop = (h - b) / 2;
    d->bandHeight = b;
    d->band.resize(std::size_t(b) * Canvas::Stride);
    d->taps = rowTaps(b, h);
}

CamStreatchEffect::Band CamStreatchEffect::band() const {
    std::lock_guard lock(d->lock);
    return {0, d->bandTop, d->bandHeight > 0 ? Canvas::Width : 0, d->bandHeight};
}

void CamStreatchEffect::apply(std::uint8_t* data, int bytes, int, int) {
    std::lock_guard lock(d->lock);
    if (d->bandHeight <= 0 || !data)
        return;
    if (!Canvas::holdsPicture(bytes))
        return;
    std::memcpy(d->band.data(), data + std::size_t(d->bandTop) * Canvas::Stride, d->band.size());
    for (int row = 0; row < Canvas::Height; ++row) {
        const RowTap& tap = d->taps[std::size_t(row)];
        blendRow(d->band.data() + std::size_t(tap.row0) * Canvas::Stride,
                 d->band.data() + std::size_t(tap.row1) * Canvas::Stride,
                 data + std::size_t(row) * Canvas::Stride, Canvas::Stride, tap.weight0,
                 tap.weight1);
    }
}
