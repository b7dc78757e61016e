#pragma once

#include <cstdint>

#include "Canvas.h"

// Base of every output. The pump calls both forms of every frame on its worker thread under its
// outputs lock; an output overrides the form it wants and copies what it keeps.
class VideoOutput {
public:
    VideoOutput() = default;
    virtual ~VideoOutput() = default;
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;

    virtual void onFrame32(const std::uint8_t* data, int bytes, int width, int height) {
        (void)data, (void)bytes, (void)width, (void)height;
    }
    virtual void onFrame24(const std::uint8_t* data, int bytes, int width, int height) {
        (void)data, (void)bytes, (void)width, (void)height;
    }

    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_ = Canvas::Width;
    int height_ = Canvas::Height;
};
