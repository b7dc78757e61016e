#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "DetachedWork.h"
#include "PicSource32.h"
#include "PicTransformEffect.h"

// The slideshow's state and its tick, without the thread: the play list, the picture cache, the
// picture on screen, the transition now playing and the pending request, all under one lock.
// Pictures are decoded outside the lock, so that a list change never waits for a decode; what
// the list lost meanwhile is thrown away. The decode runs on a thread of its own while the
// ticking thread waits for it, so that a stop can give it up at once.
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

    // Restarts the show-time count, as a fresh thread does, and lets decodes be waited for again.
    void beginRun();
    // Gives up the decode being waited for, and every one until beginRun: the ticking thread is
    // being stopped and must not wait for a picture. A picture given up is decoded again later.
    void abandonDecodes();
    // One tick: chooses, steps and composes the frame (frame size, 8-bit BGRA) under the lock,
    // which it leaves while it decodes; a tick without any picture gives zero bytes. A fitting
    // rule changed since the last tick refits the pictures on screen first.
    void tick(cv::Mat& frame);

private:
    using Cache = std::map<std::wstring, std::unique_ptr<PicSource32>>;

    using Lock = std::unique_lock<std::mutex>;

    PicSource32* PickNext(Lock& lock);
    std::ptrdiff_t chooseByOrder() const;
    // The path prepared by the current fitting rule: from the cache, or decoded with the lock
    // left. Null when the file cannot be decoded (its list entry at |index| is then gone) and
    // when the list changed meanwhile.
    PicSource32* cachedOrLoaded(Lock& lock, std::size_t index);
    void refitShownPictures(Lock& lock);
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
    // Counts removals, so that a decode finished outside the lock knows whether its path is
    // still wanted.
    std::uint64_t removals_ = 0;
    // The decode the ticking thread waits for, and whether decodes are given up.
    std::shared_ptr<DetachedWork<std::unique_ptr<PicSource32>>> decoding_;
    bool abandoned_ = false;

    // Touched by the ticking thread only.
    std::uint32_t elapsed_ = 0;
    std::uint32_t last_ = 0;
};
