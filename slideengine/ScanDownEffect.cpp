/*
 * Starts from the first picture, then takes a bottom band H * x rows high from the second in mode
 * 0, or in any other mode a top band and a bottom band, each H * x / 2 high, which meet at x = 1.
 */
#include "ScanDownEffect.h"

#include <cstdlib>

ScanDownEffect::ScanDownEffect() : mode_(std::rand() % 2) {}

ScanDownEffect::ScanDownEffect(int mode) : mode_(mode) {}

void ScanDownEffect::Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) {
    const int W = frame.cols;
    const int H = frame.rows;
    first.copyTo(frame);
    if (mode_ == 0) {
        const int b = int(float(H) * x);
        copyRect(second, frame, cv::Rect(0, H - b, W, b));
    } else {
        // With H = 480 and x = 0.5, b is 120, so rows 0 to 119 and 360 to 479 show the second
        // picture.
        const int b = int(float(H) * x * 0.5f);
        copyRect(second, frame, cv::Rect(0, 0, W, b));
        copyRect(second, frame, cv::Rect(0, H - b, W, b));
    }
}
