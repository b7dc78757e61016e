/*
 * Wraps a FlashHost. The constructor routes the control's repaint requests to OnRepaint. Create
 * fixes the size and the control's settings, and LoadMovie starts playback and draws the first
 * frame. Each later timer repaint calls Draw, which renders into bits_ under bitsLock_ only when
 * the frame number has moved.
 */
#include "CFlashWnd.h"

#include "DebugOutput.h"

CFlashWnd::CFlashWnd() {
    control_.setRepaintHandler([this] { OnRepaint(); });
}

CFlashWnd::~CFlashWnd() = default;

bool CFlashWnd::Create(int width, int height) {
    if (width <= 0 || height <= 0 || width > MaxSide || height > MaxSide) {
        debugOutput("CFlashWnd->Create: size %d x %d out of bounds", width, height);
        return false;
    }
    width_ = width;
    height_ = height;
    control_.setTransparent(true);
    control_.setScale("showAll");
    control_.setBackgroundColor(0);
    control_.setLoop(true);
    return true;
}

int CFlashWnd::LoadMovie(const std::string& path) {
    ready_ = false;
    playing_ = false;
    if (!control_.loadMovie(path))
        return -1;
    control_.play();
    totalFrames_ = control_.totalFrames();
    if (!control_.isPlaying())
        return -1;
    playing_ = true;
    ready_ = true;
    // Reset so that the Draw reached through OnRepaint renders the first frame whatever number the
    // control reports.
    lastFrame_ = -1;
    OnRepaint();
    return 0;
}

int CFlashWnd::Draw() {
    if (!playing_)
        return 1;
    const int frame = control_.currentFrame();
    // For a movie of one frame the unchanged number does not skip the draw, so every repaint
    // renders again.
    if (frame == lastFrame_ && totalFrames_ > 1)
        return 0;
    lastFrame_ = frame;
    DrawBits();
    return 1;
}

void CFlashWnd::DrawBits() {
    std::lock_guard guard(bitsLock_);
    const std::size_t bytes = std::size_t(width_) * std::size_t(height_) * 4;
    // Reallocated and zeroed only when the size changes, for example 200 x 200 gives 160000 bytes.
    // Readers of Bits must hold BitsLock, because the buffer can be replaced here.
    if (bits_.size() != bytes)
        bits_.assign(bytes, 0);
    control_.draw(bits_.data(), width_, height_, straight_);
}
