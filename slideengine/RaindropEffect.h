#pragma once

#include "PicTransformEffect.h"

// The second picture rises from the bottom edge; the line at its upper boundary is stretched up
// to the top edge. Never played backwards.
class RaindropEffect : public PicTransformEffect {
public:
    RaindropEffect();

    void Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) override;
};
