#pragma once

#include <cstdint>

#include "Canvas.h"

// Base of every effect. An effect changes a canvas frame in place; effects run in ascending
// order key, and the key CameraOnlyKey marks an effect that may only touch camera pictures.
class VideoEffect {
public:
    static constexpr int CameraOnlyKey = -10;

    VideoEffect() = default;
    explicit VideoEffect(int orderKey) : orderKey_(orderKey) {}
    virtual ~VideoEffect() = default;
    VideoEffect(const VideoEffect&) = delete;
    VideoEffect& operator=(const VideoEffect&) = delete;

    virtual void apply(std::uint8_t* data, int bytes, int width, int height) = 0;
    // Whether the effect may only touch camera pictures.
    virtual bool cameraOnly() const { return orderKey_ == CameraOnlyKey; }

    int orderKey() const { return orderKey_; }
    int width() const { return width_; }
    int height() const { return height_; }

protected:
    void setOrderKey(int key) { orderKey_ = key; }

private:
    int orderKey_ = 10;
    int width_ = Canvas::Width;
    int height_ = Canvas::Height;
};
