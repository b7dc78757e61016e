#pragma once

#include "PicTransformEffect.h"

// The second picture slides in from the left edge (mode 0), or its halves from both side edges
// toward the middle (mode 1).
class HorzMoveEffect : public PicTransformEffect {
public:
    // Reversal and mode drawn at random, in that order.
    HorzMoveEffect();
    explicit HorzMoveEffect(int mode);

    void Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) override;
    int mode() const { return mode_; }

private:
    int mode_;
};
