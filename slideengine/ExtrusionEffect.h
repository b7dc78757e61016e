#pragma once

#include "PicTransformEffect.h"

// The second picture grows from one edge and squeezes the first into the rest: from the bottom
// (mode 0), top (1), left (2) or right (3) edge as displayed.
class ExtrusionEffect : public PicTransformEffect {
public:
    // Reversal and mode drawn at random, in that order.
    ExtrusionEffect();
    explicit ExtrusionEffect(int mode);

    void Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) override;
    int mode() const { return mode_; }

private:
    int mode_;
};
