/*
 * Draws the sliding transition over a copy of the first picture, taking the second picture's
 * columns from beside its middle or its right edge.
 */
#include "HorzMoveEffect.h"

#include <cstdlib>

HorzMoveEffect::HorzMoveEffect() : mode_(std::rand() % 2) {}

HorzMoveEffect::HorzMoveEffect(int mode) : mode_(mode) {}

void HorzMoveEffect::Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) {
    const int W = frame.cols;
    const int H = frame.rows;
    first.copyTo(frame);
    if (mode_ == 0) {
        const int c = int(float(W) * x);
        copyRect(second, cv::Rect(W - c, 0, c, H), frame, cv::Rect(0, 0, c, H));
    } else {
        const int half = W / 2;
        // E.g. W = 800 and x = 0.5 give c = 200: columns 200 to 399 land at the left edge and 400
        // to 599 at the right.
        const int c = int(float(W) * x) / 2;
        copyRect(second, cv::Rect(half - c, 0, c, H), frame, cv::Rect(0, 0, c, H));
        copyRect(second, cv::Rect(half, 0, c, H), frame, cv::Rect(W - c, 0, c, H));
    }
}
