#pragma once

#include <cstdint>

#include <opencv2/core/mat.hpp>

// The pump's side of the background effect: the blurred background (made at a quarter of the
// size, where a wide blur is cheap) and the blend of picture and background through the mask.
class BackgroundCompositor {
public:
    // |frame|: 8-bit BGRA. |background| becomes its blur; |strength| 0 to 100 (0: a copy).
    void blur(const cv::Mat& frame, int strength, cv::Mat& background);

    // frame = background + (frame − background) · mask / 255 over blue, green and red; the
    // fourth byte stays. All three the same size, |frame| and |background| 8-bit BGRA,
    // |mask| 8-bit.
    static void blend(cv::Mat& frame, const cv::Mat& background, const cv::Mat& mask);

    // The blur's standard deviation in quarter-size pixels for |strength|.
    static double sigma(int strength);

    // |picture| (8-bit BGRA, top-down, any size) fitted into |size| with its aspect kept and
    // black bars, bottom-up as the canvas is; as the slideshow fits its pictures.
    static cv::Mat fitBottomUp(const cv::Mat& picture, cv::Size size);

private:
    cv::Mat small_;
    cv::Mat blurred_;
};
