#include "BackgroundCompositor.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {

inline std::uint32_t div255(std::uint32_t v) {
    return (v + (v >> 8) + 128) >> 8;
}

}  // namespace

double BackgroundCompositor::sigma(int strength) {
    return 6.0 * std::clamp(strength, 0, 100) / 100.0;
}

void BackgroundCompositor::blur(const cv::Mat& frame, int strength, cv::Mat& background) {
    const double s = sigma(strength);
    if (s <= 0) {
        frame.copyTo(background);
        return;
    }
    cv::resize(frame, small_, cv::Size(frame.cols / 4, frame.rows / 4), 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(small_, blurred_, cv::Size(), s, s, cv::BORDER_REFLECT101);
    cv::resize(blurred_, background, frame.size(), 0, 0, cv::INTER_LINEAR);
}

void BackgroundCompositor::blend(cv::Mat& frame, const cv::Mat& background, const cv::Mat& mask) {
    CV_Assert(frame.type() == CV_8UC4 && background.type() == CV_8UC4 && mask.type() == CV_8UC1);
    CV_Assert(frame.size() == background.size() && frame.size() == mask.size());
    for (int y = 0; y < frame.rows; ++y) {
        std::uint8_t* out = frame.ptr<std::uint8_t>(y);
        const std::uint8_t* back = background.ptr<std::uint8_t>(y);
        const std::uint8_t* m = mask.ptr<std::uint8_t>(y);
        for (int x = 0; x < frame.cols; ++x) {
            const std::uint32_t keep = m[x];
            const std::uint32_t replace = 255 - keep;
            for (int c = 0; c < 3; ++c)
                out[4 * x + c] =
                    std::uint8_t(div255(out[4 * x + c] * keep + back[4 * x + c] * replace));
        }
    }
}

cv::Mat BackgroundCompositor::fitBottomUp(const cv::Mat& picture, cv::Size size) {
    cv::Mat fitted(size, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    if (picture.empty())
        return fitted;
    const double scale =
        std::min(double(size.width) / picture.cols, double(size.height) / picture.rows);
    const int width = std::clamp(int(std::lround(picture.cols * scale)), 1, size.width);
    const int height = std::clamp(int(std::lround(picture.rows * scale)), 1, size.height);
    cv::Mat place =
        fitted(cv::Rect((size.width - width) / 2, (size.height - height) / 2, width, height));
    cv::resize(picture, place, place.size(), 0, 0, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::flip(fitted, fitted, 0);
    return fitted;
}
