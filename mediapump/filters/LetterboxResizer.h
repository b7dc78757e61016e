#pragma once

#include <memory>

class FImgResize;

struct BoxRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Scales a packed picture into an output of another size; with keep aspect the picture is
// fitted and centred, and the rest of the output is black (every byte 0).
class LetterboxResizer {
public:
    LetterboxResizer();
    ~LetterboxResizer();
    LetterboxResizer(const LetterboxResizer&) = delete;
    LetterboxResizer& operator=(const LetterboxResizer&) = delete;

    // |srcStride| 0 means rows padded to 4 bytes.
    bool Setup(int srcWidth, int srcHeight, int outWidth, int outHeight, bool keepAspect,
               int channels, int srcStride = 0);
    bool Resize(const unsigned char* src, unsigned char* out, long outLength);

    BoxRect targetRect() const { return target_; }
    bool keepsAspect() const { return keepAspect_; }
    int outputStride() const { return outStride_; }

private:
    BoxRect source_;
    BoxRect target_;
    int srcWidth_ = 0;
    int srcHeight_ = 0;
    int outWidth_ = 0;
    int outHeight_ = 0;
    int srcStride_ = 0;
    int outStride_ = 0;
    bool keepAspect_ = false;
    int channels_ = 0;
    std::unique_ptr<FImgResize> scaler_;
};
