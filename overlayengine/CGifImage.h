#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

// A decoded GIF (or still picture): every frame composed onto the logical screen by the disposal
// methods, as top-down blue-green-red-alpha pictures, with per-frame delays in milliseconds.
// A file that cannot be opened or decoded completely has no frames.
class CGifImage {
public:
    explicit CGifImage(const wchar_t* path);
    virtual ~CGifImage();
    CGifImage(const CGifImage&) = delete;
    CGifImage& operator=(const CGifImage&) = delete;

    int frameCount() const { return int(composed_.size()); }
    const std::vector<int>& delays() const { return delays_; }
    bool hasTransparentEntry() const { return hasTransparentEntry_; }
    // The transparent palette entry made opaque (0xAARRGGBB); 0xFF000000 when there is none.
    std::uint32_t transparentColour() const { return transparentColour_; }

protected:
    // Composed frame |index| at the picture's own size, rows top-down.
    const cv::Mat& composedFrame(int index) const { return composed_[size_t(index)]; }

private:
    bool loadGif(const char* path, bool* notGif);
    void loadStill(const char* path);

    std::vector<cv::Mat> composed_;
    std::vector<int> delays_;
    bool hasTransparentEntry_ = false;
    std::uint32_t transparentColour_ = 0xFF000000;
};
