#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "Canvas.h"

// Base of every picture source in the pipeline. A source holds its latest picture as one frame
// (bottom-up rows, 4 bytes a pixel) under its frame lock; producer threads write it with
// setFrame(), the pump copies it on every tick.
class VideoSource {
public:
    enum Type { TypeOther = 0, TypeCamera = 1, TypeMediaFile = 2 };

    VideoSource();
    virtual ~VideoSource();
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    virtual int start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() = 0;

    // Reallocates the frame for a new size; the same size keeps picture and ready flag.
    virtual void resize(int width, int height);
    // Copies one picture into the frame (at most the frame's size) and marks it ready.
    virtual void setFrame(const std::uint8_t* data, int bytes);
    virtual void setFrameReady(bool ready);

    // For a producer that makes its picture in place instead of handing it to setFrame(): the
    // spare frame to fill (null when the source has no frame of |bytes|). endFill(), called
    // after every beginFill() that returned a frame, hands it back, and when |filled| makes it the
    // latest picture (the held one becomes the spare): the pump is kept waiting only for that
    // exchange, never while the picture is made. One producer at a time; resize() waits for a fill
    // under way.
    std::uint8_t* beginFill(int bytes);
    void endFill(bool filled);

    // Turns the held picture upside down in place. The caller holds the frame lock.
    std::uint8_t* flipFrame();

    int type() const { return type_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Frame fields below are guarded by the frame lock.
    bool isFrameReady() const { return frameReady_; }
    std::uint8_t* frameData() { return frame_.get(); }
    int frameBytes() const { return frameBytes_; }
    void lockFrame() { frameLock_.lock(); }
    void unlockFrame() { frameLock_.unlock(); }
    std::mutex& frameMutex() { return frameLock_; }

    static int frameBytesFor(int width, int height);

protected:
    explicit VideoSource(int type);

private:
    int type_ = TypeOther;
    int width_ = Canvas::Width;
    int height_ = Canvas::Height;
    // Held by a producer from beginFill() to endFill(); taken before the frame lock.
    std::mutex fillLock_;
    std::unique_ptr<std::uint8_t[]> spare_;
    std::mutex frameLock_;
    std::unique_ptr<std::uint8_t[]> frame_;
    int frameBytes_ = 0;
    bool frameReady_ = false;
};
