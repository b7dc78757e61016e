/*
 * Draws the first picture, then the second picture scaled by x and turned by fullTurn_ * x
 * degrees, centred over it. Draw points background_ at the frame before RotateOnto, which copies
 * the frame's middle onto the canvas, so the corners outside the turned picture keep showing the
 * first picture. The scaled picture and the canvas are Mat views over byte vectors that only grow
 * and are reused from frame to frame.
 */
#include "RotateEffect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

// The returned Mat does not own its pixels: it stays valid only until a later, larger call resizes
// |buffer|.
cv::Mat RotateEffect::view(std::vector<std::uint8_t>& buffer, int width, int height) {
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    if (buffer.size() < bytes)
        buffer.resize(bytes);
    return cv::Mat(height, width, CV_8UC4, buffer.data());
}

void RotateEffect::Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) {
    const int W = frame.cols;
    const int H = frame.rows;
    const int angle = int(float(fullTurn_) * x);
    const int sw = int(x * float(W));
    const int sh = int(x * float(H));
    first.copyTo(frame);
    background_ = &frame;
    if (sw <= 0 || sh <= 0)
        return;
    cv::Mat small = view(smallBuffer_, sw, sh);
    cv::resize(second, small, small.size(), 0, 0, cv::INTER_LINEAR);
    const cv::Mat canvas = RotateOnto(small, angle);
    const int cw = std::min(canvas.cols, W);
    const int ch = std::min(canvas.rows, H);
    copyRect(canvas, cv::Rect((canvas.cols - cw) / 2, (canvas.rows - ch) / 2, cw, ch), frame,
             cv::Rect((W - cw) / 2, (H - ch) / 2, cw, ch));
}

cv::Mat RotateEffect::RotateOnto(const cv::Mat& image, int angle) {
    const double theta = angle * std::numbers::pi / 180.0;
    const float c = float(std::cos(theta));
    const float s = float(std::sin(theta));
    const int w = image.cols;
    const int h = image.rows;
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    const float corners[3][2] = {
        {float(w - 1), 0.0f}, {0.0f, float(h - 1)}, {float(w - 1), float(h - 1)}};
    for (const auto& corner : corners) {
        // Each corner is turned by the angle; (0, 0) is covered by the bounds starting at 0. For w
        // = 100 and h = 50 at 90 degrees the bounds come to minX 0, maxX 49, minY -99 and maxY 0,
        // which gives a 50 x 100 canvas.
        const int mx = int(std::floor(corner[0] * c + corner[1] * s));
        const int my = int(std::floor(-corner[0] * s + corner[1] * c));
        minX = std::min(minX, mx);
        maxX = std::max(maxX, mx);
        minY = std::min(minY, my);
        maxY = std::max(maxY, my);
    }
    cv::Mat canvas = view(canvasBuffer_, maxX - minX + 1, maxY - minY + 1);
    if (background_) {
        const cv::Mat& frame = *background_;
        const int bw = std::min(canvas.cols, frame.cols);
        const int bh = std::min(canvas.rows, frame.rows);
        copyRect(frame, cv::Rect((frame.cols - bw) / 2, (frame.rows - bh) / 2, bw, bh), canvas,
                 cv::Rect((canvas.cols - bw) / 2, (canvas.rows - bh) / 2, bw, bh));
    }
    const float matrix[2][3] = {{c, s, float(-minX)}, {-s, c, float(-minY)}};
    const cv::Mat forward(2, 3, CV_32F, const_cast<float*>(&matrix[0][0]));
    // warpAffine inverts the forward matrix itself; BORDER_TRANSPARENT leaves canvas pixels that
    // no source pixel reaches as they were, so the background copied above shows there.
    cv::warpAffine(image, canvas, forward, canvas.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT,
                   cv::Scalar::all(0));
    return canvas;
}
