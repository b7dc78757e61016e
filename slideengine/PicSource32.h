#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

// One picture of the play list prepared for the frame size: decoded, fitted (aspect kept, with
// black transparent bars) or stretched, and stored bottom-up as the frames are.
class PicSource32 {
public:
    // Prepares the picture at once; isPrepared() tells whether that worked.
    PicSource32(std::wstring path, int targetWidth, int targetHeight, bool keepRatio);
    virtual ~PicSource32();

    PicSource32(const PicSource32&) = delete;
    PicSource32& operator=(const PicSource32&) = delete;

    // Loads and fits the file unless a prepared image exists; false when the file cannot be
    // decoded (there is then no prepared image).
    bool Prepare();
    void releasePrepared() { prepared_.release(); }
    // Takes the prepared image and fitting rule of another preparation of the same file.
    void adoptPrepared(const PicSource32& fitted) {
        prepared_ = fitted.prepared_;
        keepRatio_ = fitted.keepRatio_;
    }

    const std::wstring& path() const { return path_; }
    int targetWidth() const { return targetWidth_; }
    int targetHeight() const { return targetHeight_; }
    bool keepRatio() const { return keepRatio_; }
    void setKeepRatio(bool keep) { keepRatio_ = keep; }
    bool isPrepared() const { return !prepared_.empty(); }
    // targetWidth x targetHeight, 8-bit BGRA, first row the bottom line; empty when unprepared.
    const cv::Mat& preparedImage() const { return prepared_; }

private:
    std::wstring path_;
    int targetWidth_;
    int targetHeight_;
    cv::Mat prepared_;
    bool keepRatio_;
};
