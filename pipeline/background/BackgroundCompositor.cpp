/*
 * Image helpers for background effects on frames of 4 bytes a pixel. blur() makes a soft
 * background cheaply from a quarter-size copy. blend() mixes the frame with a background, weighted
 * by a one-channel mask. fitBottomUp() letterboxes a picture into a given size and flips its rows.
 * blur() reuses the small_ and blurred_ members between calls, so calls on one compositor must not
 * overlap.
 */
#include "BackgroundCompositor.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

double BackgroundCompositor::sigma(int strength) {
    // Strength is clamped to 0..100 and scaled linearly to a sigma of 0..6; e.g. 50 gives 3.0.
    return 6.0 * std::clamp(strength, 0, 100) / 100.0;
}

void BackgroundCompositor::blur(const cv::Mat& frame, int strength, cv::Mat& background) {
    const double s = sigma(strength);
    // Strength 0 gives no blur at all, only a copy.
    if (s <= 0) {
        frame.copyTo(background);
        return;
    }
    // Blurring at a quarter of the size costs less, and scaling back up widens the blur about
    // fourfold.
    cv::resize(frame, small_, cv::Size(frame.cols / 4, frame.rows / 4), 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(small_, blurred_, cv::Size(), s, s, cv::BORDER_REFLECT101);
    cv::resize(blurred_, background, frame.size(), 0, 0, cv::INTER_LINEAR);
}

void BackgroundCompositor::blend(cv::Mat& frame, const cv::Mat& background, const cv::Mat& mask) {
    CV_Assert(frame.type() == CV_8UC4 && background.type() == CV_8UC4 && mask.type() == CV_8UC1);
    CV_Assert(frame.size() == background.size() && frame.size() == mask.size());
    // The weights of a run of pixels spread to all four bytes of each (the fourth keeps the
    // frame's), so that the blend is one flat loop the compiler vectorises; on the stack, since
    // the pump calls this every tick.
    constexpr int Run = 1024;
    std::array<std::uint8_t, 4 * Run> weights;
    for (int y = 0; y < frame.rows; ++y) {
        const std::uint8_t* m = mask.ptr<std::uint8_t>(y);
        std::uint8_t* row = frame.ptr<std::uint8_t>(y);
        const std::uint8_t* backRow = background.ptr<std::uint8_t>(y);
        for (int x0 = 0; x0 < frame.cols; x0 += Run) {
            const int pixels = std::min(Run, frame.cols - x0);
            for (int x = 0; x < pixels; ++x) {
                // A mask value of 255 keeps the frame's pixel and 0 takes the background's. The
                // alpha weight of 255 keeps the frame's alpha.
                weights[4 * x] = weights[4 * x + 1] = weights[4 * x + 2] = m[x0 + x];
                weights[4 * x + 3] = 255;
            }
            std::uint8_t* out = row + 4 * x0;
            const std::uint8_t* back = backRow + 4 * x0;
            const std::uint8_t* w = weights.data();
            // 16-bit lanes suffice: 255 · 255 + 255 + 128 stays below 65536.
            for (int i = 0; i < 4 * pixels; ++i) {
                // The weights w and 255 - w add up to 255, so v is at most 255 · 255.
                const std::uint16_t v = std::uint16_t(out[i] * w[i]) +
                                        std::uint16_t(back[i] * std::uint8_t(255 - w[i]));
                // Adding v >> 8 and 128 before shifting divides by 255 with rounding; e.g. v =
                // 65025 gives (65025 + 254 + 128) >> 8 = 255.
                out[i] = std::uint8_t(std::uint16_t(v + (v >> 8) + 128) >> 8);
            }
        }
    }
}

cv::Mat BackgroundCompositor::fitBottomUp(const cv::Mat& picture, cv::Size size) {
    // The result starts as opaque black, so the bars left by a different aspect ratio are black;
    // an empty picture returns just that.
    cv::Mat fitted(size, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    if (picture.empty())
        return fitted;
    // The smaller ratio makes the whole picture fit; e.g. 1280 x 720 into 640 x 480 scales by 0.5
    // to 640 x 360, centred with 60 rows above and below.
    const double scale =
        std::min(double(size.width) / picture.cols, double(size.height) / picture.rows);
    const int width = std::clamp(int(std::lround(picture.cols * scale)), 1, size.width);
    const int height = std::clamp(int(std::lround(picture.rows * scale)), 1, size.height);
    cv::Mat place =
        fitted(cv::Rect((size.width - width) / 2, (size.height - height) / 2, width, height));
    // Resizes straight into the centred region, using area for shrinking and linear for enlarging.
    cv::resize(picture, place, place.size(), 0, 0, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    // The vertical flip turns the rows the other way up, so a top-down picture comes out
    // bottom-up.
    cv::flip(fitted, fitted, 0);
    return fitted;
}
