#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "VideoOutput.h"

// The window a preview output shows its pictures in. The output keeps the latest picture and
// calls frameReady() on the pump's thread; the window then repaints on its own thread, reading
// the picture under the output's lock. frameReady() must not block.
class VideoWindow {
public:
    virtual ~VideoWindow() = default;
    virtual void frameReady() = 0;
};

// Shows the pump's canvas frames in a window, and optionally keeps the latest picture as an
// upright snapshot that the window's owner paints itself while drawing is switched off.
class VideoWndOutput : public VideoOutput {
public:
    // How a picture reaches a window of another size: unscaled, shrunk smoothly (the picture is
    // wider than the window), or enlarged pixel by pixel.
    enum class DrawMode { Copy, Smooth, Nearest };
    static DrawMode drawMode(int pictureWidth, int pictureHeight, int windowWidth,
                             int windowHeight);

    VideoWndOutput(VideoWindow* window, bool keepSnapshot);
    ~VideoWndOutput() override;

    void onFrame32(const std::uint8_t* data, int bytes, int width, int height) override;

    void setDrawingEnabled(bool enabled);
    bool isDrawingEnabled();

    // The upright snapshot (rows top-down, 4 bytes a pixel) or null without one. Read it while
    // holding lock(); its size is pictureWidth() x pictureHeight() (640 x 480 from a pump).
    const std::uint8_t* snapshotData() const;
    // The latest picture, upright, for the window to paint; null before the first frame.
    const std::uint8_t* pictureData() const;
    int pictureWidth() const { return pictureWidth_; }
    int pictureHeight() const { return pictureHeight_; }

    void lock() { lock_.lock(); }
    void unlock() { lock_.unlock(); }

private:
    mutable std::mutex lock_;
    VideoWindow* window_;
    const bool keepSnapshot_;
    bool drawingEnabled_ = true;
    std::unique_ptr<std::uint8_t[]> picture_;
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
    bool hasPicture_ = false;
};
