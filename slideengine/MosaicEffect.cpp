/*
 * Runs a random cell dissolve. OnBegin lists every whole cell of the incoming picture as pending.
 * Each Draw moves randomly chosen cells between the pending and shown lists until progress times
 * the total are shown, then pastes the shown cells of the second picture.
 */
#include "MosaicEffect.h"

#include <cstdlib>

#include "PicSource32.h"

void MosaicEffect::OnBegin() {
    pendingCells_.clear();
    shownCells_.clear();
    const cv::Mat& image = incoming_->preparedImage();
    const int W = image.cols;
    const int H = image.rows;
    // E.g. 810 x 610 gives 40 x 30 = 1200 cells, and the last 10 columns and rows stay uncovered.
    for (int x = 0; x <= W - CellSize; x += CellSize) {
        for (int y = 0; y <= H - CellSize; y += CellSize)
            pendingCells_.emplace_back(x, y, CellSize, CellSize);
    }
    totalCells_ = int(pendingCells_.size());
    // Both lists together never hold more than every cell: no allocation while stepping.
    shownCells_.reserve(pendingCells_.size());
}

void MosaicEffect::Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) {
    const int n = int(float(totalCells_) * x);
    first.copyTo(frame);
    if (n >= totalCells_) {
        second.copyTo(frame);
        return;
    }
    // Runs when progress has fallen, as it does in a reversed effect.
    while (int(shownCells_.size()) > n) {
        const std::size_t i = std::size_t(std::rand()) % shownCells_.size();
        pendingCells_.push_back(shownCells_[i]);
        shownCells_.erase(shownCells_.begin() + std::ptrdiff_t(i));
    }
    while (int(shownCells_.size()) < n && !pendingCells_.empty()) {
        const std::size_t i = std::size_t(std::rand()) % pendingCells_.size();
        shownCells_.push_back(pendingCells_[i]);
        pendingCells_.erase(pendingCells_.begin() + std::ptrdiff_t(i));
    }
    for (auto cell = shownCells_.rbegin(); cell != shownCells_.rend(); ++cell)
        copyRect(second, frame, *cell);
}
