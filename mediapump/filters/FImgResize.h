#pragma once

#include <memory>

// Scales one packed picture (3 channels BGR or 4 channels BGRA) between two fixed sizes with
// the fast bilinear method.
class FImgResize {
public:
    FImgResize();
    virtual ~FImgResize();
    FImgResize(const FImgResize&) = delete;
    FImgResize& operator=(const FImgResize&) = delete;

    bool Setup(int srcWidth, int srcHeight, int outWidth, int outHeight, int channels);
    // Strides in bytes; |out| receives outHeight rows of outWidth pixels.
    bool Resize(const unsigned char* src, int srcStride, unsigned char* out, int outStride);

private:
    struct State;
    std::unique_ptr<State> s_;
};
