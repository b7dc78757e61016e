/*
 * Draws the blind transition: the first picture is copied whole, then each of ten equal slats of
 * the second picture opens from its leading edge.
 */
#include "BlindEffect.h"

#include <cstdlib>

BlindEffect::BlindEffect() : mode_(std::rand() % 2) {}

BlindEffect::BlindEffect(int mode) : mode_(mode) {}

void BlindEffect::Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) {
    const int W = frame.cols;
    const int H = frame.rows;
    first.copyTo(frame);
    if (mode_ == 1) {
        const int s = W / 10;
        // E.g. W = 800 gives slats of 80 columns, of which 40 are shown at x = 0.5.
        const int o = int(x * float(s));
        for (int k = 0; k < 10; ++k)
            copyRect(second, frame, cv::Rect(k * s, 0, o, H));
    } else {
        const int s = H / 10;
        const int o = int(x * float(s));
        for (int k = 0; k < 10; ++k)
            copyRect(second, frame, cv::Rect(0, k * s, W, o));
    }
}
