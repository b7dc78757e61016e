/*
 * Blends both pictures into the frame with OpenCV's weighted sum, saturated per byte.
 */
#include "FadeInOutEffect.h"

#include <opencv2/core.hpp>

void FadeInOutEffect::Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) {
    cv::addWeighted(second, double(x), first, double(1.0f - x), 0.0, frame);
}
