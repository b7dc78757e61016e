#include "CamStreatchEffect.h"

#include <mutex>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {
constexpr int CanvasWidth = 640;
constexpr int CanvasHeight = 480;
constexpr int CanvasStride = CanvasWidth * 4;
}  // namespace

struct CamStreatchEffect::Private {
    cv::Mat stretch;
    cv::Rect band;
    std::mutex lock;
};

CamStreatchEffect::CamStreatchEffect(int strength)
    : VideoEffect(10), d(std::make_unique<Private>()) {
    setStrength(strength);
}

CamStreatchEffect::~CamStreatchEffect() = default;

void CamStreatchEffect::setStrength(int strength) {
    std::lock_guard lock(d->lock);
    d->stretch.release();
    d->band = cv::Rect();
    if (strength <= 0)
        return;
    const int h = CanvasHeight;
    const int w = CanvasWidth;
    const int k = int(std::int64_t(h) * strength / 100);
    const int b = int(std::int64_t(h) * h / (std::int64_t(h) + k));
    const int y = (h - b) / 2;
    d->stretch.create(h, w, CV_8UC4);
    d->band = cv::Rect(0, y, w, b);
}

CamStreatchEffect::Band CamStreatchEffect::band() const {
    std::lock_guard lock(d->lock);
    return {d->band.x, d->band.y, d->band.width, d->band.height};
}

void CamStreatchEffect::apply(std::uint8_t* data, int bytes, int, int) {
    std::lock_guard lock(d->lock);
    if (d->stretch.empty() || !data || d->band.height <= 0)
        return;
    // A short buffer is left alone rather than read and written past its end.
    if (bytes < CanvasStride * CanvasHeight)
        return;
    cv::Mat frame(CanvasHeight, CanvasWidth, CV_8UC4, data, CanvasStride);
    cv::resize(frame(d->band), d->stretch, d->stretch.size(), 0, 0, cv::INTER_LINEAR);
    d->stretch.copyTo(frame);
}
