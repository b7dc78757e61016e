#include "FrameConverter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "LetterboxResizer.h"

struct FrameConverter::State {
    bool flip = false;
    int srcWidth = 0;
    int srcHeight = 0;
    int outWidth = 0;
    int outHeight = 0;
    int srcStride = 0;
    int outStride = 0;
    int srcChannels = 0;
    cv::Mat work;    // BGRA picture of source size, for 3-channel sources
    cv::Mat output;  // BGRA picture of output size, when the sizes differ
    // Receives the flipped picture when the frame to flip is the caller's read-only input.
    cv::Mat flipped;
    std::unique_ptr<LetterboxResizer> resizer;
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
    s->outStride = ((output.width * 32 + 31) / 8) & ~3;
    const int packedStride =
        source.channels == 3 ? ((source.width * 24 + 31) / 8) & ~3 : source.width * 4;
    s->srcStride = source.stride > 0 ? source.stride : packedStride;
    if (s->srcStride < source.width * source.channels) {
        return false;
    }
    if (source.channels == 3) {
        s->work.create(source.height, source.width, CV_8UC4);
    }
    const bool sameSize = source.width == output.width && source.height == output.height;
    if (!sameSize) {
        s->resizer = std::make_unique<LetterboxResizer>();
        const int resizeStride = source.channels == 3 ? 0 : s->srcStride;
        if (!s->resizer->Setup(source.width, source.height, output.width, output.height, true, 4,
                               resizeStride)) {
            return false;
        }
        s->output.create(output.height, output.width, CV_8UC4);
    } else if (flip && source.channels == 4) {
        s->flipped.create(output.height, output.width, CV_8UC4);
    }
    s_ = std::move(s);
    return true;
}

int FrameConverter::Convert(const unsigned char* in, long inLength, unsigned char** out,
                            long* outLength) {
    if (!s_ || in == nullptr || out == nullptr || outLength == nullptr) {
        return -1;
    }
    State& s = *s_;
    // A short sample would make every later step read past its end.
    const long needed = long(s.srcStride) * (s.srcHeight - 1) + long(s.srcWidth) * s.srcChannels;
    if (inLength < needed) {
        return -1;
    }
    const unsigned char* current = in;
    long currentLength = inLength;
    bool owned = false;
    if (s.srcChannels == 3) {
        const cv::Mat src(s.srcHeight, s.srcWidth, CV_8UC3, const_cast<unsigned char*>(in),
                          size_t(s.srcStride));
        cv::cvtColor(src, s.work, cv::COLOR_BGR2BGRA);
        current = s.work.data;
        currentLength = long(s.work.total() * s.work.elemSize());
        owned = true;
    }
    if (s.resizer) {
        const long length = long(s.output.total() * s.output.elemSize());
        if (!s.resizer->Resize(current, s.output.data, length)) {
            return -1;
        }
        current = s.output.data;
        currentLength = length;
        owned = true;
    }
    if (s.flip) {
        const size_t stride =
            s.resizer || s.srcChannels == 3 ? size_t(s.outStride) : size_t(s.srcStride);
        cv::Mat picture(s.outHeight, s.outWidth, CV_8UC4, const_cast<unsigned char*>(current),
                        stride);
        if (owned) {
            cv::flip(picture, picture, 0);
        } else {
            cv::flip(picture, s.flipped, 0);
            current = s.flipped.data;
            currentLength = long(s.flipped.total() * s.flipped.elemSize());
        }
    }
    *out = const_cast<unsigned char*>(current);
    *outLength = currentLength;
    return 0;
}
