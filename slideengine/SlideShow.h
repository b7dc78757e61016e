#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "PicSource32.h"
#include "PicTransformEffect.h"

// The slideshow's state and its tick, without the thread: the play list, the picture cache, the
// picture on screen, the transition now playing and the pending request, all under one lock.
class SlideShow {
public:
    static constexpr int TransitionFrameRate = 30;

    SlideShow();
    ~SlideShow();

    SlideShow(const SlideShow&) = delete;
    SlideShow& operator=(const SlideShow&) = delete;

    // Only while no tick runs; pictures prepared for another size must be gone (RemoveAllFiles).
    void setFrameSize(int width, int height);
    int frameWidth() const { return frameWidth_; }
    int frameHeight() const { return frameHeight_; }

    void AddFile(const std::wstring& path);
    void RemoveFile(const std::wstring& path);
    void RemoveAllFiles();
    void SetCurPlay(const std::wstring& path);
    void SetKeepRatio(bool keep);
    void SetPlaySeq(int mode) { playOrder_ = mode; }
    void SetShowTime(int milliseconds) { showTime_ = std::uint32_t(milliseconds); }

    // Restarts the show-time count, as a fresh thread does.
    void beginRun();
    // One tick: chooses, steps and composes the frame (frame size, 8-bit BGRA), all under the
    // lock; a tick without any picture gives zero bytes.
    void tick(cv::Mat& frame);

private:
    using Cache = std::map<std::wstring, std::unique_ptr<PicSource32>>;

    PicSource32* PickNext();
    std::ptrdiff_t chooseByOrder() const;
    PicSource32* cachedOrLoaded(const std::wstring& path);
    // Destroys a cached picture, first dropping the transition or the current picture that
    // refer to it.
    void dropCached(Cache::iterator entry);
    void showCurrent(cv::Mat& frame) const;

    int frameWidth_ = 320;
    int frameHeight_ = 240;
    std::atomic<int> playOrder_{0};
    std::atomic<std::uint32_t> showTime_{1000};

    mutable std::mutex lock_;
    std::vector<std::wstring> playList_;
    Cache cache_;
    std::unique_ptr<PicTransformEffect> transition_;
    PicSource32* current_ = nullptr;
    std::wstring pendingRequest_;
    bool keepRatio_ = true;

    // Touched by the ticking thread only.
    std::uint32_t elapsed_ = 0;
    std::uint32_t last_ = 0;
};
