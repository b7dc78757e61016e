#include "FrameConverter.h"

#include <opencv2/core.hpp>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <cstdint>

#include "LetterboxResizer.h"

namespace {

// BGR to BGRA with an opaque fourth byte, one row.
void expandRow(const std::uint8_t* src, std::uint8_t* dst, int width) {
    for (int x = 0; x < width; ++x) {
        dst[x * 4 + 0] = src[x * 3 + 0];
        dst[x * 4 + 1] = src[x * 3 + 1];
        dst[x * 4 + 2] = src[x * 3 + 2];
        dst[x * 4 + 3] = 255;
    }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) void expandRowSsse3(const std::uint8_t* src, std::uint8_t* dst,
                                                     int width) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    int x = 0;
    // Four pixels a step; each load takes 16 bytes, so the last pixels of the row, whose load
    // would run past its end, are left to the plain loop.
    for (; (x + 4) * 3 + 4 <= width * 3; x += 4) {
        const __m128i bgr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x * 4),
                         _mm_or_si128(_mm_shuffle_epi8(bgr, spread), opaque));
    }
    expandRow(src + x * 3, dst + x * 4, width - x);
}
#endif

// The whole picture into |dst| (rows of width * 4 bytes), upside down when |flip| is set: one
// pass instead of a colour conversion followed by a flip.
void expand(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int width, int height,
            bool flip) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
#else
    static const bool ssse3 = false;
#endif
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = src + std::size_t(y) * std::size_t(srcStride);
        std::uint8_t* out = dst + std::size_t(flip ? height - 1 - y : y) * std::size_t(width) * 4;
#if defined(__x86_64__) || defined(__i386__)
        if (ssse3) {
            expandRowSsse3(in, out, width);
            continue;
        }
#endif
        expandRow(in, out, width);
    }
}

}  // namespace

struct FrameConverter::State {
    bool flip = false;
    int srcWidth = 0;
    int srcHeight = 0;
    int outWidth = 0;
    int outHeight = 0;
    int srcStride = 0;
    int srcChannels = 0;
    cv::Mat work;    // BGRA picture of source size, for 3-channel sources that are resized
    cv::Mat output;  // the converted picture when Convert() cannot hand out its input
    std::unique_ptr<LetterboxResizer> resizer;

    long outputBytes() const { return long(outWidth) * 4 * outHeight; }
    // A short sample would make every step read past its end.
    bool holdsPicture(long sampleBytes) const {
        return sampleBytes >= long(srcStride) * (srcHeight - 1) + long(srcWidth) * srcChannels;
    }
};

FrameConverter::FrameConverter() = default;
FrameConverter::~FrameConverter() = default;

bool FrameConverter::Setup(const FrameDescriptor& source, const FrameDescriptor& output,
                           bool flip) {
    s_.reset();
    if (output.channels != 4 || (source.channels != 3 && source.channels != 4)) {
        return false;
    }
    if (source.width <= 0 || source.height <= 0 || output.width <= 0 || output.height <= 0) {
        return false;
    }
    auto s = std::make_unique<State>();
    s->flip = flip;
    s->srcWidth = source.width;
    s->srcHeight = source.height;
    s->outWidth = output.width;
    s->outHeight = output.height;
    s->srcChannels = source.channels;
    const int packedStride =
        source.channels == 3 ? ((source.width * 24 + 31) / 8) & ~3 : source.width * 4;
    s->srcStride = source.stride > 0 ? source.stride : packedStride;
    if (s->srcStride < source.width * source.channels) {
        return false;
    }
    const bool sameSize = source.width == output.width && source.height == output.height;
    if (!sameSize) {
        s->resizer = std::make_unique<LetterboxResizer>();
        const int resizeStride = source.channels == 3 ? 0 : s->srcStride;
        if (!s->resizer->Setup(source.width, source.height, output.width, output.height, true, 4,
                               resizeStride)) {
            return false;
        }
        if (source.channels == 3) {
            s->work.create(source.height, source.width, CV_8UC4);
        }
    }
    // A four-byte picture of the output size, not flipped, is handed out as it came.
    if (!sameSize || source.channels == 3 || flip) {
        s->output.create(output.height, output.width, CV_8UC4);
    }
    s_ = std::move(s);
    return true;
}

long FrameConverter::OutputBytes() const {
    return s_ ? s_->outputBytes() : 0;
}

int FrameConverter::Convert(const unsigned char* in, long inLength, unsigned char** out,
                            long* outLength) {
    if (!s_ || in == nullptr || out == nullptr || outLength == nullptr) {
        return -1;
    }
    State& s = *s_;
    if (s.output.empty()) {
        if (!s.holdsPicture(inLength)) {
            return -1;
        }
        // Only read: the caller's sample is never written.
        *out = const_cast<unsigned char*>(in);
        *outLength = inLength;
        return 0;
    }
    if (ConvertInto(in, inLength, s.output.data, s.outputBytes()) != 0) {
        return -1;
    }
    *out = s.output.data;
    *outLength = s.outputBytes();
    return 0;
}

int FrameConverter::ConvertInto(const unsigned char* in, long inLength, unsigned char* out,
                                long outLength) {
    if (!s_ || in == nullptr || out == nullptr) {
        return -1;
    }
    State& s = *s_;
    if (!s.holdsPicture(inLength) || outLength != s.outputBytes()) {
        return -1;
    }
    cv::Mat picture(s.outHeight, s.outWidth, CV_8UC4, out);
    if (!s.resizer) {
        if (s.srcChannels == 3) {
            // The flip happens on the way: one pass instead of a conversion and a flip.
            expand(in, s.srcStride, out, s.srcWidth, s.srcHeight, s.flip);
            return 0;
        }
        const cv::Mat source(s.srcHeight, s.srcWidth, CV_8UC4, const_cast<unsigned char*>(in),
                             size_t(s.srcStride));
        if (s.flip) {
            cv::flip(source, picture, 0);
        } else {
            source.copyTo(picture);
        }
        return 0;
    }
    const unsigned char* resized = in;
    if (s.srcChannels == 3) {
        expand(in, s.srcStride, s.work.data, s.srcWidth, s.srcHeight, false);
        resized = s.work.data;
    }
    if (!s.resizer->Resize(resized, out, outLength)) {
        return -1;
    }
    if (s.flip) {
        cv::flip(picture, picture, 0);
    }
    return 0;
}
