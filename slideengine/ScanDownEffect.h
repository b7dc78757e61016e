#pragma once

#include "PicTransformEffect.h"

// The second picture is uncovered from the top edge down (mode 0) or from the top and bottom
// edges toward the middle (mode 1).
class ScanDownEffect : public PicTransformEffect {
public:
    // Reversal and mode drawn at random, in that order.
    ScanDownEffect();
    explicit ScanDownEffect(int mode);

    void Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) override;
    int mode() const { return mode_; }

private:
    int mode_;
};
