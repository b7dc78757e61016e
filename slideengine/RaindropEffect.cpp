/*
 * Ignores the first picture: it copies the second picture's rows above H * x and stretches its row
 * at that height down over the rest of the frame.
 */
#include "RaindropEffect.h"

RaindropEffect::RaindropEffect() {
    reversed_ = false;
}

void RaindropEffect::Draw(const cv::Mat&, const cv::Mat& second, cv::Mat& frame, float x) {
    const int W = frame.cols;
    const int H = frame.rows;
    const int b = int(float(H) * x);
    copyRect(second, frame, cv::Rect(0, 0, W, b));
    if (b < H)
        resizeInto(second(cv::Rect(0, b, W, 1)), frame, cv::Rect(0, b, W, H - b));
}
