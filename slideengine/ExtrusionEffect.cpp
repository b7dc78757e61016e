#include "ExtrusionEffect.h"

#include <cstdlib>

ExtrusionEffect::ExtrusionEffect() : mode_(std::rand() % 4) {}

ExtrusionEffect::ExtrusionEffect(int mode) : mode_(mode) {}

// Each picture is resized straight into its rectangle of the frame: the same bytes as resizing
// into a temporary image and copying that, without an allocation per frame.
void ExtrusionEffect::Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) {
    const int W = frame.cols;
    const int H = frame.rows;
    switch (mode_) {
        case 0: {
            const int d = int(float(H) * x);
            resizeInto(first, frame, cv::Rect(0, d, W, H - d));
            resizeInto(second, frame, cv::Rect(0, 0, W, d));
            break;
        }
        case 1: {
            const int d = int(float(H) * x);
            resizeInto(first, frame, cv::Rect(0, 0, W, H - d));
            resizeInto(second, frame, cv::Rect(0, H - d, W, d));
            break;
        }
        case 2: {
            const int g = int(float(W) * x);
            resizeInto(first, frame, cv::Rect(g, 0, W - g, H));
            resizeInto(second, frame, cv::Rect(0, 0, g, H));
            break;
        }
        default: {
            const int g = int(float(W) * x);
            resizeInto(first, frame, cv::Rect(0, 0, W - g, H));
            resizeInto(second, frame, cv::Rect(W - g, 0, g, H));
            break;
        }
    }
}
