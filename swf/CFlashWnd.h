#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "FlashHost.h"
#include "SwfExport.h"

// Hosts the flash control without a window: sets it up as both flash hosts want it (transparent,
// "showAll", background 0, looping), and draws it into its own 32-bit bottom-up picture whenever
// the control asks for a repaint, skipping repaints that do not change the movie's frame.
class SWF_API CFlashWnd {
public:
    // Pictures up to this many pixels a side.
    static constexpr int MaxSide = 8192;

    CFlashWnd();
    virtual ~CFlashWnd();
    CFlashWnd(const CFlashWnd&) = delete;
    CFlashWnd& operator=(const CFlashWnd&) = delete;

    // Stores the drawing size and sets the control up; false for a size out of bounds.
    bool Create(int width, int height);
    // Loads and plays the movie (UTF-8 path), drawing its first frame at once: 0 playing, -1 not.
    int LoadMovie(const std::string& path);

    // The frame rule: 1 when the picture was drawn (or the movie is not playing and the picture
    // stays as it was), 0 when the repaint did not change the movie's frame.
    int Draw();
    // The control asks for a repaint: by default, Draw.
    virtual void OnRepaint() { Draw(); }

    // Straight rather than premultiplied alpha in the picture.
    void SetStraightAlpha(bool straight) { straight_ = straight; }

    bool IsReady() const { return ready_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int TotalFrames() const { return totalFrames_; }
    FlashHost& Control() { return control_; }
    // The picture and its lock; empty until the first draw.
    const std::vector<std::uint8_t>& Bits() const { return bits_; }
    std::mutex& BitsLock() { return bitsLock_; }

private:
    void DrawBits();

    FlashHost control_;
    int width_ = 200;
    int height_ = 200;
    bool ready_ = false;
    bool playing_ = false;
    bool straight_ = false;
    int totalFrames_ = -1;
    int lastFrame_ = -1;
    std::mutex bitsLock_;
    std::vector<std::uint8_t> bits_;
};
