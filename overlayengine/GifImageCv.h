#pragma once

#include <map>

#include "CGifImage.h"

// The decoded frames made ready for a video frame of the target size: key colour cleared,
// stretched bilinearly and turned bottom-up, each once on first use.
class GifImageCv : public CGifImage {
public:
    GifImageCv(const wchar_t* path, int width, int height);
    ~GifImageCv() override;

    // Frame |index| at the target size, rows bottom-up; null when there is no such frame. With
    // |covered|, also the rectangle (in the same rows) outside which every byte is zero: a
    // picture drawn only there comes out the same as drawn whole.
    const cv::Mat* frame(int index, cv::Rect* covered = nullptr);
    int targetWidth() const { return targetWidth_; }
    int targetHeight() const { return targetHeight_; }

private:
    struct Prepared {
        cv::Mat image;
        cv::Rect covered;
    };
    Prepared prepare(int index);

    int targetWidth_;
    int targetHeight_;
    std::map<int, Prepared> frames_;
};
