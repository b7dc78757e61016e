/*
 * Wraps one libswscale context that resizes packed BGR or BGRA pictures without changing their
 * format. Setup builds the context for a fixed pair of sizes, and Resize runs it on buffers the
 * caller owns.
 */
#include "FImgResize.h"

extern "C" {
#include <libswscale/swscale.h>
}

struct FImgResize::State {
    int srcWidth = 0;
    int srcHeight = 0;
    int outWidth = 0;
    int outHeight = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    SwsContext* context = nullptr;
    ~State() { sws_freeContext(context); }
};

FImgResize::FImgResize() = default;
FImgResize::~FImgResize() = default;

bool FImgResize::Setup(int srcWidth, int srcHeight, int outWidth, int outHeight, int channels) {
    // The old state is dropped first, so any failed Setup leaves no state and Resize returns false
    // until a later Setup succeeds.
    s_.reset();
    if (srcWidth <= 0 || srcHeight <= 0 || outWidth <= 0 || outHeight <= 0) {
        return false;
    }
    if (channels != 3 && channels != 4) {
        return false;
    }
    auto state = std::make_unique<State>();
    state->srcWidth = srcWidth;
    state->srcHeight = srcHeight;
    state->outWidth = outWidth;
    state->outHeight = outHeight;
    // Input and output share this format, so only the size changes.
    state->format = channels == 3 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
    state->context = sws_getContext(srcWidth, srcHeight, state->format, outWidth, outHeight,
                                    state->format, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (state->context == nullptr) {
        return false;
    }
    s_ = std::move(state);
    return true;
}

bool FImgResize::Resize(const unsigned char* src, int srcStride, unsigned char* out,
                        int outStride) {
    if (!s_) {
        return false;
    }
    const uint8_t* srcPlanes[4] = {src, nullptr, nullptr, nullptr};
    const int srcStrides[4] = {srcStride, 0, 0, 0};
    uint8_t* outPlanes[4] = {out, nullptr, nullptr, nullptr};
    const int outStrides[4] = {outStride, 0, 0, 0};
    // Reads srcHeight rows of srcStride bytes and writes outHeight rows of outStride bytes; the
    // caller's buffers must hold that much.
    sws_scale(s_->context, srcPlanes, srcStrides, 0, s_->srcHeight, outPlanes, outStrides);
    return true;
}
