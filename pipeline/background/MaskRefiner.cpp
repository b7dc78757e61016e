#include "MaskRefiner.h"

#include <opencv2/imgproc.hpp>

void MaskRefiner::smooth(const cv::Mat& probability) {
    if (smoothed_.size() != probability.size()) {
        probability.copyTo(smoothed_);
        return;
    }
    // Small changes (noise on a still person) move the mask a quarter of the way; a change of
    // 0.3 or more (movement) is taken almost whole.
    for (int y = 0; y < probability.rows; ++y) {
        const float* p = probability.ptr<float>(y);
        float* s = smoothed_.ptr<float>(y);
        for (int x = 0; x < probability.cols; ++x) {
            const float change = p[x] - s[x];
            const float weight = std::min(0.9f, 0.25f + 0.65f * std::abs(change) / 0.3f);
            s[x] += weight * change;
        }
    }
}

void MaskRefiner::refine(const cv::Mat& probability, const cv::Mat& guide, cv::Mat& mask) {
    smooth(probability);
    const cv::Size full = guide.size();
    const cv::Size half(full.width / 2, full.height / 2);
    const cv::Size window(2 * Radius + 1, 2 * Radius + 1);

    cv::cvtColor(guide, grey_, cv::COLOR_BGRA2GRAY);
    grey_.convertTo(fullGrey_, CV_32F, 1.0 / 255);
    cv::resize(fullGrey_, smallGrey_, half, 0, 0, cv::INTER_AREA);
    cv::resize(smoothed_, smallMask_, half, 0, 0, cv::INTER_LINEAR);

    // Guided filter (He et al.): per window, mask ≈ a · grey + b, fitted by least squares.
    cv::boxFilter(smallGrey_, meanI_, CV_32F, window);
    cv::boxFilter(smallMask_, meanP_, CV_32F, window);
    cv::boxFilter(smallGrey_.mul(smallMask_), meanIP_, CV_32F, window);
    cv::boxFilter(smallGrey_.mul(smallGrey_), meanII_, CV_32F, window);
    const cv::Mat covariance = meanIP_ - meanI_.mul(meanP_);
    const cv::Mat variance = meanII_ - meanI_.mul(meanI_);
    cv::divide(covariance, variance + Epsilon, a_);
    b_ = meanP_ - a_.mul(meanI_);
    cv::boxFilter(a_, a_, CV_32F, window);
    cv::boxFilter(b_, b_, CV_32F, window);

    cv::resize(a_, fullA_, full, 0, 0, cv::INTER_LINEAR);
    cv::resize(b_, fullB_, full, 0, 0, cv::INTER_LINEAR);
    refined_ = fullA_.mul(fullGrey_) + fullB_;
    // convertTo saturates: values past 0..1 become 0 and 255.
    refined_.convertTo(mask, CV_8U, 255);
}
