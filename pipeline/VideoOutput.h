#pragma once

#include <cstdint>

#include "Canvas.h"
#include "TickFrame.h"

// Base of every output. The pump calls onFrame with every tick's picture on its worker thread
// under its outputs lock. By default that hands the canvas and its 24-bit form to onFrame32 and
// onFrame24; an output wanting another layout overrides onFrame and asks the tick for it, so
// that outputs wanting the same layout share its conversion. An output copies what it keeps.
class VideoOutput {
public:
    VideoOutput() = default;
    virtual ~VideoOutput() = default;
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;

    virtual void onFrame(TickFrame& frame) {
        onFrame32(frame.canvas32(), Canvas::Bytes, Canvas::Width, Canvas::Height);
        onFrame24(frame.canvas24(), Canvas::Bytes24, Canvas::Width, Canvas::Height);
    }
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
