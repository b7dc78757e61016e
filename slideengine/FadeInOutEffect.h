#pragma once

#include "PicTransformEffect.h"

// A cross-fade: every byte, the fourth included, is second x progress + first x (1 - progress).
class FadeInOutEffect : public PicTransformEffect {
public:
    FadeInOutEffect() = default;

    void Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) override;
};
