/*
 * Fits a packed 3- or 4-channel picture into an output of another size. Setup works out the
 * strides and, with keep aspect, a centred target rectangle, and creates an FImgResize only when
 * scaling is needed. Resize then clears the black bands and scales or copies the picture into the
 * target. Setup must succeed before Resize is called.
 */
#include "LetterboxResizer.h"

#include <cstring>

#include "FImgResize.h"

namespace {
// Rounds a row of width*channels bytes up to a multiple of 4. For width 5 and 3 channels: (120 +
// 31) / 8 = 18, masked down to 16.
int alignedStride(int width, int channels) {
    return ((width * channels * 8 + 31) / 8) & ~3;
}
}  // namespace

LetterboxResizer::LetterboxResizer() = default;
LetterboxResizer::~LetterboxResizer() = default;

bool LetterboxResizer::Setup(int srcWidth, int srcHeight, int outWidth, int outHeight,
                             bool keepAspect, int channels, int srcStride) {
    // Dropped first so that a failed Setup leaves no scaler behind.
    scaler_.reset();
    if (srcWidth <= 0 || srcHeight <= 0 || outWidth <= 0 || outHeight <= 0 ||
        (channels != 3 && channels != 4)) {
        return false;
    }
    srcWidth_ = srcWidth;
    srcHeight_ = srcHeight;
    outWidth_ = outWidth;
    outHeight_ = outHeight;
    channels_ = channels;
    srcStride_ = srcStride > 0 ? srcStride : alignedStride(srcWidth, channels);
    outStride_ = alignedStride(outWidth, channels);
    keepAspect_ = keepAspect;
    source_ = {0, 0, srcWidth, srcHeight};
    target_ = {0, 0, outWidth, outHeight};

    if (keepAspect_) {
        // Aspects are height over width. For 640x480 into 1280x720 (0.75 against 0.5625) the
        // output is relatively wider, so the picture keeps the full height: nw = 960 and the
        // target starts at x = 160. Into 640x640 it keeps the full width: nh = 480, placed at y =
        // 80.
        const float srcAspect = float(srcHeight) / float(srcWidth);
        const float outAspect = float(outHeight) / float(outWidth);
        // Equal aspects need no bands, so the whole output is scaled as if keep aspect were off.
        if (srcAspect == outAspect) {
            keepAspect_ = false;
        } else if (outAspect > srcAspect) {
            const int nh = int(srcAspect * float(outWidth));
            target_ = {0, (outHeight - nh) / 2, outWidth, nh};
        } else {
            const int nw = int(float(outHeight) / srcAspect);
            target_ = {(outWidth - nw) / 2, 0, nw, outHeight};
        }
        if (target_.width <= 0 || target_.height <= 0) {
            return false;
        }
    }
    if (keepAspect_) {
        // A target the size of the source needs no scaler; Resize copies its rows instead.
        if (target_.width != srcWidth || target_.height != srcHeight) {
            scaler_ = std::make_unique<FImgResize>();
            if (!scaler_->Setup(srcWidth, srcHeight, target_.width, target_.height, channels)) {
                scaler_.reset();
                return false;
            }
        }
    } else {
        scaler_ = std::make_unique<FImgResize>();
        if (!scaler_->Setup(srcWidth, srcHeight, outWidth, outHeight, channels)) {
            scaler_.reset();
            return false;
        }
    }
    return true;
}

bool LetterboxResizer::Resize(const unsigned char* src, unsigned char* out, long outLength) {
    // out must hold outHeight_ rows of the 4-byte-aligned output stride.
    if (src == nullptr || out == nullptr || outLength < long(outStride_) * outHeight_) {
        return false;
    }
    if (!keepAspect_) {
        return scaler_ && scaler_->Resize(src, srcStride_, out, outStride_);
    }
    // Only the bands around the target need clearing: the target itself is overwritten.
    const long rowBytes = long(outWidth_) * channels_;
    for (int y = 0; y < outHeight_; ++y) {
        unsigned char* row = out + long(y) * outStride_;
        if (y < target_.y || y >= target_.y + target_.height) {
            std::memset(row, 0, rowBytes);
        } else {
            std::memset(row, 0, long(target_.x) * channels_);
            const long right = long(target_.x + target_.width) * channels_;
            std::memset(row + right, 0, rowBytes - right);
        }
    }
    unsigned char* targetStart = out + long(target_.y) * outStride_ + long(target_.x) * channels_;
    if (scaler_) {
        // Scaled straight into the target rectangle of the output, with the output's stride.
        return scaler_->Resize(src, srcStride_, targetStart, outStride_);
    }
    const long copyBytes = long(target_.width) * channels_;
    for (int y = 0; y < target_.height; ++y) {
        std::memcpy(targetStart + long(y) * outStride_, src + long(y) * srcStride_, copyBytes);
    }
    return true;
}
