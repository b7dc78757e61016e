#include "VideoWndOutput.h"

#include <cstring>

#include "FrameCopies.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One row of a flipped copy. Rows are a few kilobytes, where the string-move path of memcpy
// pays a start-up cost per call; plain vector moves do not.
inline void copyRow(std::uint8_t* dst, const std::uint8_t* src, size_t bytes) {
#if defined(__SSE2__)
    for (; bytes >= 64; bytes -= 64, dst += 64, src += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), d);
    }
#endif
    std::memcpy(dst, src, bytes);
}

}  // namespace

VideoWndOutput::DrawMode VideoWndOutput::drawMode(int pictureWidth, int pictureHeight,
                                                  int windowWidth, int windowHeight) {
    if (pictureWidth == windowWidth && pictureHeight == windowHeight)
        return DrawMode::Copy;
    return pictureWidth > windowWidth ? DrawMode::Smooth : DrawMode::Nearest;
}

VideoWndOutput::VideoWndOutput(VideoWindow* window, bool keepSnapshot)
    : window_(window), keepSnapshot_(keepSnapshot) {
    // The snapshot exists from the start, black, so that an owner painting it before the
    // first frame shows black rather than nothing.
    if (keepSnapshot_) {
        pictureWidth_ = width();
        pictureHeight_ = height();
        picture_.reset(new std::uint8_t[size_t(pictureWidth_) * 4 * pictureHeight_]());
    }
}

VideoWndOutput::~VideoWndOutput() = default;

namespace {

// One flipped copy turns a bottom-up canvas upright for both the window and the snapshot.
void copyUpright(std::uint8_t* dst, const std::uint8_t* data, int width, int height) {
    const size_t stride = size_t(width) * 4;
    for (int row = 0; row < height; ++row)
        copyRow(dst + size_t(row) * stride, data + size_t(height - 1 - row) * stride, stride);
    FrameCopies::add(FrameCopies::Step::Preview);
}

}  // namespace

void VideoWndOutput::onFrame(TickFrame& frame) {
    std::shared_ptr<const TickPicture> picture = frame.shared();
    if (!picture) {
        VideoOutput::onFrame(frame);
        return;
    }
    std::lock_guard guard(lock_);
    const bool draw = drawingEnabled_ && window_;
    if (!keepSnapshot_ && !draw)
        return;
    // Kept, not copied: the pump paints its next ticks into other pictures meanwhile.
    if (pictureWidth_ != Canvas::Width || pictureHeight_ != Canvas::Height) {
        picture_.reset();  // remade at the canvas's size when an upright copy is asked for
        pictureWidth_ = Canvas::Width;
        pictureHeight_ = Canvas::Height;
    }
    shared_ = std::move(picture);
    uprightIsCurrent_ = false;
    hasPicture_ = true;
    if (draw)
        window_->frameReady();
}

void VideoWndOutput::onFrame32(const std::uint8_t* data, int, int width, int height) {
    if (!data || width <= 0 || height <= 0)
        return;
    std::lock_guard guard(lock_);
    const bool draw = drawingEnabled_ && window_;
    if (!keepSnapshot_ && !draw)
        return;
    // Remade only when the size of the incoming frames changes.
    if (width != pictureWidth_ || height != pictureHeight_ || !picture_) {
        picture_.reset(new std::uint8_t[size_t(width) * 4 * height]);
        pictureWidth_ = width;
        pictureHeight_ = height;
    }
    copyUpright(picture_.get(), data, width, height);
    shared_.reset();
    uprightIsCurrent_ = true;
    hasPicture_ = true;
    if (draw)
        window_->frameReady();
}

void VideoWndOutput::makeUpright() const {
    if (uprightIsCurrent_ || !shared_)
        return;
    if (!picture_)
        picture_.reset(new std::uint8_t[size_t(Canvas::Bytes)]);
    copyUpright(picture_.get(), shared_->canvas32, Canvas::Width, Canvas::Height);
    uprightIsCurrent_ = true;
}

VideoWndOutput::Picture VideoWndOutput::picture() const {
    if (shared_)
        return {shared_->canvas32, Canvas::Width, Canvas::Height, true};
    if (!picture_ || !(hasPicture_ || keepSnapshot_))
        return {};
    return {picture_.get(), pictureWidth_, pictureHeight_, false};
}

void VideoWndOutput::setDrawingEnabled(bool enabled) {
    std::lock_guard guard(lock_);
    drawingEnabled_ = enabled;
}

bool VideoWndOutput::isDrawingEnabled() {
    std::lock_guard guard(lock_);
    return drawingEnabled_;
}

const std::uint8_t* VideoWndOutput::snapshotData() const {
    if (!keepSnapshot_)
        return nullptr;
    makeUpright();
    return picture_.get();
}

const std::uint8_t* VideoWndOutput::pictureData() const {
    if (!hasPicture_)
        return nullptr;
    makeUpright();
    return picture_.get();
}
