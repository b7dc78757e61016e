/*
 * Holds a source's latest picture in a heap frame sized by frameBytesFor(), guarded by two locks.
 * The fill lock keeps in-place producers and resize() from overlapping. The frame lock guards the
 * frame pointer, its size and the ready flag. setFrame() copies into the frame, while beginFill()
 * and endFill() let a producer paint a spare buffer and swap it in, so readers wait only for the
 * swap.
 */
#include "VideoSource.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "FrameCopies.h"

VideoSource::VideoSource() : VideoSource(TypeOther) {}

VideoSource::VideoSource(int type)
    : type_(type), frame_(new std::uint8_t[Canvas::Bytes]), frameBytes_(Canvas::Bytes) {}

VideoSource::~VideoSource() = default;

int VideoSource::frameBytesFor(int width, int height) {
    if (width <= 0 || height <= 0)
        return 0;
    // Rows are rounded up to whole 32-bit words at 32 bits a pixel, which gives width * 4 *
    // height; e.g. 640 x 480 gives 1228800.
    return ((width * 32 + 31) / 32) * 4 * height;
}

void VideoSource::resize(int width, int height) {
    // The fill lock is taken before the frame lock, the same order endFill() uses.
    std::lock_guard fillLock(fillLock_);
    std::lock_guard lock(frameLock_);
    if (width == width_ && height == height_)
        return;
    frame_.reset();
    // The spare is dropped, so the next beginFill() allocates one of the new size.
    spare_.reset();
    frameBytes_ = frameBytesFor(width, height);
    if (frameBytes_ > 0)
        frame_.reset(new std::uint8_t[frameBytes_]);
    width_ = width;
    height_ = height;
    // The ready flag is cleared because the new frame holds no picture yet.
    frameReady_ = false;
}

void VideoSource::setFrame(const std::uint8_t* data, int bytes) {
    if (!data)
        return;
    std::lock_guard lock(frameLock_);
    if (!frame_)
        return;
    // Longer input is cut off at the frame size; shorter input leaves the rest of the frame as it
    // was.
    std::memcpy(frame_.get(), data, size_t(std::clamp(bytes, 0, frameBytes_)));
    FrameCopies::add(FrameCopies::Step::SourceFrame);
    frameReady_ = true;
}

std::uint8_t* VideoSource::beginFill(int bytes) {
    fillLock_.lock();
    // Only resize(), which waits for this lock, changes the size.
    if (bytes <= 0 || bytes != frameBytes_) {
        fillLock_.unlock();
        return nullptr;
    }
    if (!spare_)
        spare_.reset(new std::uint8_t[size_t(frameBytes_)]);
    return spare_.get();
}

void VideoSource::endFill(bool filled) {
    if (filled) {
        std::lock_guard lock(frameLock_);
        // The swap keeps the old picture as the next spare, so no allocation is needed per frame.
        frame_.swap(spare_);
        frameReady_ = true;
    }
    fillLock_.unlock();
}

void VideoSource::setFrameReady(bool ready) {
    std::lock_guard lock(frameLock_);
    frameReady_ = ready;
}

std::uint8_t* VideoSource::flipFrame() {
    if (!frame_ || width_ <= 0 || height_ <= 0)
        return frame_.get();
    const size_t stride = size_t(width_) * 4;
    std::vector<std::uint8_t> row(stride);
    // Rows are swapped in pairs through one row buffer; the middle row of an odd height stays in
    // place.
    for (int top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = frame_.get() + size_t(top) * stride;
        std::uint8_t* b = frame_.get() + size_t(bottom) * stride;
        std::memcpy(row.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, row.data(), stride);
    }
    return frame_.get();
}
