#pragma once

#include "PicTransformEffect.h"

// Ten slats open onto the second picture: horizontal (mode 0) or vertical (mode 1). Lines
// beyond the tenth slat keep the first picture until the end.
class BlindEffect : public PicTransformEffect {
public:
    // Reversal and mode drawn at random, in that order.
    BlindEffect();
    explicit BlindEffect(int mode);

    void Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) override;
    int mode() const { return mode_; }

private:
    int mode_;
};
