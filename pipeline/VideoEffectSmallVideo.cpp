#include "VideoEffectSmallVideo.h"

#include <mutex>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "VideoSource.h"

VideoEffectSmallVideo::VideoEffectSmallVideo(VideoSource* source)
    : VideoEffect(500)
    , source_(source)
    , sourceWidth_(source ? source->width() : 0)
    , sourceHeight_(source ? source->height() : 0)
    , stride_(sourceWidth_ * 4)
    , smallWidth_(sourceWidth_ / 3)
    , smallHeight_(sourceHeight_ / 3)
    , place_{sourceWidth_ - sourceWidth_ / 50 - sourceWidth_ / 3, sourceHeight_ / 50,
             sourceWidth_ / 3, sourceHeight_ / 3} {}

VideoEffectSmallVideo::~VideoEffectSmallVideo() = default;

void VideoEffectSmallVideo::apply(std::uint8_t* data, int bytes, int width, int height) {
    if (!source_ || smallWidth_ <= 0 || smallHeight_ <= 0 || !data)
        return;
    // The place is worked out from the source's size; it must lie inside the frame it is
    // copied into, and that frame must be as large as it claims.
    if (width <= 0 || height <= 0 || place_.x + place_.width > width ||
        place_.y + place_.height > height || std::int64_t(bytes) < std::int64_t(width) * height * 4)
        return;
    cv::Mat frame(height, width, CV_8UC4, data, size_t(width) * 4);
    cv::Mat place = frame(cv::Rect(place_.x, place_.y, place_.width, place_.height));
    std::lock_guard lock(source_->frameMutex());
    if (!source_->isFrameReady() || !source_->frameData() || source_->width() != sourceWidth_ ||
        source_->height() != sourceHeight_)
        return;
    const cv::Mat picture(sourceHeight_, sourceWidth_, CV_8UC4, source_->frameData(),
                          size_t(stride_));
    // Shrunk straight into its place in the frame, with no picture of its own in between.
    cv::resize(picture, place, place.size(), 0, 0, cv::INTER_NEAREST);
}
