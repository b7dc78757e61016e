#pragma once

#include <map>

#include "CGifImage.h"

// The decoded frames made ready for a video frame of the target size: key colour cleared,
// stretched bilinearly and turned bottom-up, each once on first use.
class GifImageCv : public CGifImage {
public:
    GifImageCv(const wchar_t* path, int width, int height);
    ~GifImageCv() override;

    // Frame |index| at the target size, rows bottom-up; null when there is no such frame.
    const cv::Mat* frame(int index);
    int targetWidth() const { return targetWidth_; }
    int targetHeight() const { return targetHeight_; }

private:
    int targetWidth_;
    int targetHeight_;
    std::map<int, cv::Mat> frames_;
};
