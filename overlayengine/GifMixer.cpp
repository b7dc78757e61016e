/*
 * Turns the frames of a GIF into a timed overlay: nextFrame gives the inherited clock the
 * following frame and its delay scaled by the speed, and draw blends the chosen frame in.
 * GifImageCv supplies frames ready-sized and bottom-up, with the rectangle outside which they are
 * clear.
 */
#include "GifMixer.h"

#include <cmath>
#include <limits>

#include <opencv2/core.hpp>

#include "AlphaBlend.h"

namespace {
// Stands in for a delay that cannot be computed (speed 0 or negative).
constexpr int UnreachableDelay = 100000;
}  // namespace

GifMixer::GifMixer(const wchar_t* path, int width, int height)
    : frames_(std::make_unique<GifImageCv>(path, width, height)), stride_(width * 4) {}

GifMixer::~GifMixer() = default;

void GifMixer::nextFrame(int index, int* next, int* delay) {
    const int count = frames_->frameCount();
    if (count <= 0 || index < 0 || index >= count) {
        *next = 0;
        *delay = UnreachableDelay;
        return;
    }
    *next = index + 1;
    if (*next >= count)
        *next = 0;
    // A delay of 100 at speed 2 gives 50. Speed 0 gives infinity or NaN, and a negative speed
    // gives a negative quotient; all of these become UnreachableDelay below.
    const float quotient = float(frames_->delays()[size_t(index)]) / speed_.load();
    if (!std::isfinite(quotient) || quotient < 0 ||
        quotient >= float(std::numeric_limits<int>::max()))
        *delay = UnreachableDelay;
    else
        *delay = int(quotient);
}

void GifMixer::draw(char* frame, int size, int index) {
    const int width = frames_->targetWidth();
    const int height = frames_->targetHeight();
    // Compared in 64 bits, so a large stride times height cannot overflow int.
    if (!frame || std::int64_t(size) < std::int64_t(stride_) * height)
        return;
    cv::Rect covered;
    const cv::Mat* image = frames_->frame(index, &covered);
    if (!image || covered.empty())
        return;
    // Outside the covered rectangle the frame is all zero: neither way of drawing changes a
    // byte there.
    covered &= cv::Rect(0, 0, width, height);
    cv::Mat header(height, width, CV_8UC4, frame, size_t(stride_));
    cv::Mat target = header(covered);
    const cv::Mat source = (*image)(covered);
    // Read once, so a concurrent setMethod cannot switch branches mid-draw. 0 adds with
    // saturation, 1 alpha-blends, and any other value draws nothing.
    const int method = method_;
    if (method == 1) {
        alphaBlend(target.data, int(target.step), source.data, int(source.step), covered.width,
                   covered.height);
    } else if (method == 0) {
        cv::add(target, source, target);
    }
}
