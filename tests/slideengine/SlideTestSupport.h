#pragma once

#include <cstdlib>
#include <filesystem>

#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>

// A folder of its own for the pictures one test draws, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/slideengine-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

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
