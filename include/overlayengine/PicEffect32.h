#pragma once

#include <memory>

#include "overlayengine/OverlayEngineExport.h"

class GifMixer;

// Lays an animated GIF (or a still picture) over every frame, stretched to the frame size, each
// GIF frame shown for its own delay. Frames are width x height, 4 bytes a pixel, bottom-up.
class OVERLAYENGINE_EXPORT PicEffect32 {
public:
    // |file| is loaded at once; a file that cannot be decoded draws nothing.
    PicEffect32(const wchar_t* file, int width, int height);
    ~PicEffect32();
    PicEffect32(const PicEffect32&) = delete;
    PicEffect32& operator=(const PicEffect32&) = delete;

    // 1 blends through the picture's alpha, 0 adds it with saturation, other values draw nothing.
    void setMethod(int method);
    // Playback speed factor; frame delays are divided by it.
    void setSpeed(float speed);
    // Draws the current GIF frame into |frame|; a buffer smaller than the frame size is left alone.
    void process(char* frame, int size);

private:
    std::unique_ptr<GifMixer> d;
};
