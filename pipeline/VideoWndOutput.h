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
//
// From a pump the output keeps the tick's shared picture itself, bottom-up, without copying it
// (picture()); the upright copies that pictureData() and snapshotData() return are made only
// when they are asked for.
class VideoWndOutput : public VideoOutput {
public:
    // How a picture reaches a window of another size: unscaled, shrunk smoothly (the picture is
    // wider than the window), or enlarged pixel by pixel.
    enum class DrawMode { Copy, Smooth, Nearest };
    static DrawMode drawMode(int pictureWidth, int pictureHeight, int windowWidth,
                             int windowHeight);

    VideoWndOutput(VideoWindow* window, bool keepSnapshot);
    ~VideoWndOutput() override;

    void onFrame(TickFrame& frame) override;
    void onFrame32(const std::uint8_t* data, int bytes, int width, int height) override;

    void setDrawingEnabled(bool enabled);
    bool isDrawingEnabled();

    // The latest picture for the window to paint, as it is held: rows bottom-up when it is a
    // pump's shared picture, top-down otherwise. Null pixels before the first frame (or, with
    // a snapshot, the black snapshot). Read it while holding lock().
    struct Picture {
        const std::uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        bool bottomUp = false;
    };
    Picture picture() const;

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
    // Turns the held shared picture upright into picture_ if that has not been done yet.
    void makeUpright() const;

    mutable std::mutex lock_;
    VideoWindow* window_;
    const bool keepSnapshot_;
    bool drawingEnabled_ = true;
    // The latest picture from a pump, kept as the pump shares it; picture_ is its upright copy
    // once somebody asked for one.
    std::shared_ptr<const TickPicture> shared_;
    mutable bool uprightIsCurrent_ = true;
    mutable std::unique_ptr<std::uint8_t[]> picture_;
    mutable int pictureWidth_ = 0;
    mutable int pictureHeight_ = 0;
    bool hasPicture_ = false;
};
