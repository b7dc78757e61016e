#pragma once

#include <cstdlib>
#include <filesystem>

#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>

#include "TempDir.h"

// Four quadrants in distinct colours (BGR): top-left red, top-right green, bottom-left blue,
// bottom-right white, as displayed.
inline cv::Mat quadrants(int width, int height) {
    cv::Mat m(height, width, CV_8UC3);
    const int hw = width / 2, hh = height / 2;
    m(cv::Rect(0, 0, hw, hh)).setTo(cv::Scalar(0, 0, 255));
    m(cv::Rect(hw, 0, width - hw, hh)).setTo(cv::Scalar(0, 255, 0));
    m(cv::Rect(0, hh, hw, height - hh)).setTo(cv::Scalar(255, 0, 0));
    m(cv::Rect(hw, hh, width - hw, height - hh)).setTo(cv::Scalar(255, 255, 255));
    return m;
}
