/*
 * Starts from the first picture and fills sixteen strips with sliding parts of the second: W / 16
 * wide columns in mode 1, H / 16 high rows in any other mode, with neighbouring strips entering
 * from opposite edges.
 */
#include "RasterEffect.h"

#include <cstdlib>

RasterEffect::RasterEffect() : mode_(std::rand() % 2) {}

RasterEffect::RasterEffect(int mode) : mode_(mode) {}

void RasterEffect::Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) {
    const int W = frame.cols;
    const int H = frame.rows;
    first.copyTo(frame);
    if (mode_ == 1) {
        const int sw = W / 16;
        // With H = 480 and x = 0.25, c is 120: even columns show rows 360 to 479 of the second
        // picture in rows 0 to 119, and odd columns show its rows 0 to 119 in rows 360 to 479.
        const int c = int(float(H) * x);
        for (int i = 0; i < 16; ++i) {
            const int l = i * sw;
            if (i % 2 == 0)
                copyRect(second, cv::Rect(l, H - c, sw, c), frame, cv::Rect(l, 0, sw, c));
            else
                copyRect(second, cv::Rect(l, 0, sw, c), frame, cv::Rect(l, H - c, sw, c));
        }
    } else {
        const int sh = H / 16;
        const int c = int(float(W) * x);
        for (int i = 0; i < 16; ++i) {
            const int t = i * sh;
            if (i % 2 == 0)
                copyRect(second, cv::Rect(W - c, t, c, sh), frame, cv::Rect(0, t, c, sh));
            else
                copyRect(second, cv::Rect(0, t, c, sh), frame, cv::Rect(W - c, t, c, sh));
        }
    }
}
