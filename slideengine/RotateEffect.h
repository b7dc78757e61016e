#pragma once

#include <vector>

#include "PicTransformEffect.h"

// The second picture grows from nothing to full size while it turns one full turn over the
// first. The scaled picture and the rotation canvas live in buffers kept between frames.
class RotateEffect : public PicTransformEffect {
public:
    RotateEffect() = default;

    void Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) override;

private:
    // Turns |image| by |angle| degrees onto a canvas just large enough for it, over the middle
    // of the background frame; the canvas is a view of canvasBuffer_.
    cv::Mat RotateOnto(const cv::Mat& image, int angle);
    static cv::Mat view(std::vector<std::uint8_t>& buffer, int width, int height);

    int fullTurn_ = 360;
    cv::Mat* background_ = nullptr;
    std::vector<std::uint8_t> smallBuffer_;
    std::vector<std::uint8_t> canvasBuffer_;
};
