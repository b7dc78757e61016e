#pragma once

#include <opencv2/core/mat.hpp>

// Turns the network's small person probability into the mask the blend uses: smoothed over time
// (a still person does not flicker, a moving one is followed at once) and brought to the
// picture's full size by a guided filter that follows the picture's own edges (hair,
// shoulders) instead of the blocky upscaled probability.
class MaskRefiner {
public:
    // Half the canvas: the filter's coefficients are found there and applied at full size.
    static constexpr int Radius = 6;
    static constexpr double Epsilon = 1e-3;

    // |probability|: floats in 0..1, any size, same orientation as |guide|. |guide|: the 8-bit
    // BGRA picture that was segmented. |mask| becomes 8-bit at the guide's size, 255 = person.
    void refine(const cv::Mat& probability, const cv::Mat& guide, cv::Mat& mask);
    // Forgets the history, e.g. when the camera starts again.
    void reset() { smoothed_.release(); }

private:
    void smooth(const cv::Mat& probability);

    cv::Mat smoothed_;
    // Work images kept between calls.
    cv::Mat grey_, smallGrey_, smallMask_, meanI_, meanP_, meanIP_, meanII_, a_, b_, fullA_, fullB_,
        fullGrey_, refined_;
};
