#pragma once

#include <vector>

#include "PicTransformEffect.h"

// A random dissolve of 20 x 20 cells. Cells move between the pending and the shown list one by
// one, so a cell once shown stays while progress grows and goes back when it falls (reversed).
// Lines beyond the last whole cell keep the first picture until the end.
class MosaicEffect : public PicTransformEffect {
public:
    static constexpr int CellSize = 20;

    MosaicEffect() = default;

    void OnBegin() override;
    void Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) override;

    int totalCells() const { return totalCells_; }
    const std::vector<cv::Rect>& shownCells() const { return shownCells_; }

private:
    std::vector<cv::Rect> pendingCells_;
    std::vector<cv::Rect> shownCells_;
    int totalCells_ = 0;
};
