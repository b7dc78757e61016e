#pragma once

#include <cstdint>
#include <vector>

#include "TransformSimple.h"

// Bottom-up B,G,R rows of exactly width * 3 bytes to a top-down I420 picture, with TernBox's own
// integer formula. Width and height must be even.
class Rgb24ToYuv : public TransformSimple {
public:
    Rgb24ToYuv(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    // Bytes of one input frame.
    int inputSize() const { return width_ * 3 * height_; }
    const std::uint8_t* yuv() const { return yuv_.data(); }
    int yuvSize() const { return int(yuv_.size()); }

protected:
    // Refuses inputs shorter than one frame.
    bool transform(const std::uint8_t* in, int inSize, const std::uint8_t** out,
                   int* outSize) override;

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> yuv_;
};
