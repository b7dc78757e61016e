#pragma once

#include "PicTransformEffect.h"

// Sixteen strips of the second picture enter from alternate edges: horizontal strips from the
// left and right (mode 0), vertical strips from the bottom and top (mode 1).
class RasterEffect : public PicTransformEffect {
public:
    // Reversal and mode drawn at random, in that order.
    RasterEffect();
    explicit RasterEffect(int mode);

    void Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) override;
    int mode() const { return mode_; }

private:
    int mode_;
};
