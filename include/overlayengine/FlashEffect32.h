#pragma once

#include <memory>

#include "overlayengine/OverlayEngineExport.h"

// A receiver a caller may keep for the movie's ready-state changes; the overlay never calls it.
class FlashEvent {
public:
    virtual void OnReadyStateChange(int state) = 0;

protected:
    ~FlashEvent() = default;
};

class FlashMixer;

// Lays a flash movie over video frames: wherever the movie draws nothing the video shows
// through, and its soft edges and half-clear fills blend with the video. The movie is scaled
// "showAll" to the overlay size and loops at its own frame rate on a timer of the GLib main
// context that was the constructing thread's default; without that context running, the first
// frame stays. Frames are width x height, 4 bytes a pixel, bottom-up.
class OVERLAYENGINE_EXPORT FlashEffect32 {
public:
    // A movie that cannot be read leaves every frame unchanged.
    FlashEffect32(const wchar_t* movie, int width, int height);
    ~FlashEffect32();
    FlashEffect32(const FlashEffect32&) = delete;
    FlashEffect32& operator=(const FlashEffect32&) = delete;

    // Draws the movie's current frame over |frame| in place; a buffer smaller than the overlay
    // size is left alone. May run on another thread than the movie's timer.
    void process(char* frame, int size);
    // The movie runs no script: always E_FAIL (0x80004005).
    long CallFunction(const wchar_t* request, wchar_t* response, int size);
    // Kept for callers that register one; never called.
    void SetCallback(FlashEvent* callback);

private:
    std::unique_ptr<FlashMixer> d;
};
