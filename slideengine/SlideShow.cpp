/*
 * Keeps the play list, a cache of prepared pictures keyed by path, the picture on screen and the
 * running transition, and moves them on one tick at a time. tick counts show time and asks
 * PickNext for a picture; PickNext takes the pending request or chooseByOrder's choice and gets it
 * from cachedOrLoaded. cachedOrLoaded leaves the lock while it decodes, and uses removals_ and
 * keepRatio_ to throw away results that no longer match the list. current_ and the transition
 * point into the cache, so each removal from the cache goes through dropCached.
 */
#include "SlideShow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "TickCount.h"
#include "TransitionRegistry.h"

SlideShow::SlideShow() = default;

SlideShow::~SlideShow() {
    RemoveAllFiles();
}

void SlideShow::setFrameSize(int width, int height) {
    frameWidth_ = width;
    frameHeight_ = height;
}

void SlideShow::AddFile(const std::wstring& path) {
    std::lock_guard lock(lock_);
    playList_.push_back(path);
}

void SlideShow::RemoveFile(const std::wstring& path) {
    std::lock_guard lock(lock_);
    // Any removal makes stale the list index that an unlocked decode is holding.
    ++removals_;
    // Walks backwards so that an erase never skips the entry shifted into its place; every copy of
    // the path is removed.
    for (auto i = playList_.size(); i-- > 0;) {
        if (playList_[i] == path)
            playList_.erase(playList_.begin() + std::ptrdiff_t(i));
    }
    if (const auto entry = cache_.find(path); entry != cache_.end())
        dropCached(entry);
}

void SlideShow::RemoveAllFiles() {
    std::lock_guard lock(lock_);
    ++removals_;
    playList_.clear();
    transition_.reset();
    current_ = nullptr;
    cache_.clear();
}

void SlideShow::SetCurPlay(const std::wstring& path) {
    std::lock_guard lock(lock_);
    pendingRequest_ = path;
}

void SlideShow::SetKeepRatio(bool keep) {
    std::lock_guard lock(lock_);
    keepRatio_ = keep;
}

void SlideShow::refitShownPictures(Lock& lock) {
    // Looked up afresh each time: a removal while the lock was left may have dropped either.
    for (int shown = 0; shown < 2; ++shown) {
        PicSource32* picture = shown == 0    ? current_
                               : transition_ ? transition_->incoming()
                                             : nullptr;
        if (!picture || picture->keepRatio() == keepRatio_)
            continue;
        const auto entry = std::find(playList_.begin(), playList_.end(), picture->path());
        // Reloading puts the new preparation into the existing cache entry, so current_ and the
        // transition keep valid pointers.
        if (entry != playList_.end())
            cachedOrLoaded(lock, std::size_t(entry - playList_.begin()));
    }
}

void SlideShow::dropCached(Cache::iterator entry) {
    if (entry == cache_.end())
        return;
    PicSource32* picture = entry->second.get();
    // A transition that shows the dropped picture on either side must go before that picture is
    // destroyed.
    if (transition_ && (transition_->incoming() == picture || transition_->outgoing() == picture))
        transition_.reset();
    if (current_ == picture) {
        current_ = nullptr;
        transition_.reset();
    }
    cache_.erase(entry);
}

void SlideShow::beginRun() {
    elapsed_ = 0;
    last_ = tickCount();
    std::lock_guard lock(lock_);
    abandoned_ = false;
}

void SlideShow::abandonDecodes() {
    std::lock_guard lock(lock_);
    abandoned_ = true;
    if (decoding_)
        decoding_->giveUp();
}

void SlideShow::tick(cv::Mat& frame) {
    Lock lock(lock_);
    refitShownPictures(lock);
    const std::uint32_t now = tickCount();
    // Show time counts only while no transition plays. The unsigned difference stays right when
    // the tick counter wraps: last_ 0xFFFFFFF0 and now 0x10 give 32.
    if (!transition_)
        elapsed_ += now - last_;
    last_ = now;

    // A request cuts any transition short and restarts the show time; PickNext consumes the
    // request.
    if (!pendingRequest_.empty()) {
        transition_.reset();
        elapsed_ = 0;
        current_ = PickNext(lock);
    }
    // When CreateTransition returns null, the current picture stays, and the next tick tries again
    // because elapsed_ is still past the show time.
    if (!current_) {
        current_ = PickNext(lock);
        transition_.reset();
        elapsed_ = 0;
    } else if (elapsed_ >= showTime_.load() && !transition_) {
        // The picture on screen may have left the list while the next one was decoded.
        if (PicSource32* next = PickNext(lock); next && current_ && next != current_)
            transition_ = CreateTransition(current_, next, TransitionFrameRate);
    }
    if (!current_) {
        std::memset(frame.data, 0, frame.total() * frame.elemSize());
        return;
    }

    if (!transition_) {
        showCurrent(frame);
    } else if (!transition_->Step(frame)) {
        current_ = transition_->incoming();
        elapsed_ = 0;
        transition_.reset();
        showCurrent(frame);
    }
}

void SlideShow::showCurrent(cv::Mat& frame) const {
    const cv::Mat& image = current_->preparedImage();
    // A prepared image of another size or type gives an all-zero frame.
    if (image.size() == frame.size() && image.type() == frame.type())
        std::memcpy(frame.data, image.data, frame.total() * frame.elemSize());
    else
        std::memset(frame.data, 0, frame.total() * frame.elemSize());
}

PicSource32* SlideShow::PickNext(Lock& lock) {
    // Loops because cachedOrLoaded returns null both when a file fails to decode, which erases its
    // entry, and when the list changed during the decode; either way the choice is made again.
    for (;;) {
        // A decode given up leaves its entry listed: the next run decodes it again.
        if (playList_.empty() || abandoned_)
            return nullptr;
        std::ptrdiff_t chosen = -1;
        if (!pendingRequest_.empty()) {
            const std::wstring request = std::move(pendingRequest_);
            pendingRequest_.clear();
            const auto entry = std::find(playList_.begin(), playList_.end(), request);
            if (entry != playList_.end()) {
                // A request for the picture already on screen needs no decode.
                if (current_ && current_->path() == request)
                    return current_;
                chosen = entry - playList_.begin();
            }
        }
        if (chosen < 0)
            chosen = chooseByOrder();
        if (chosen < 0)
            return nullptr;
        if (PicSource32* picture = cachedOrLoaded(lock, std::size_t(chosen)))
            return picture;
    }
}

// The current picture is never chosen again: entries that repeat its path are passed over, so
// a list of only such copies yields none instead of looping.
std::ptrdiff_t SlideShow::chooseByOrder() const {
    const std::size_t n = playList_.size();
    auto isCurrent = [this](const std::wstring& path) {
        return current_ && current_->path() == path;
    };
    // Sequential order starts after the first listed copy of the current path and wraps. For [A,
    // B, A, C] with C current, start is 4, wraps to 0, and A is chosen.
    if (playOrder_.load() != 0) {
        std::size_t start = 0;
        if (current_) {
            const auto entry = std::find(playList_.begin(), playList_.end(), current_->path());
            if (entry != playList_.end())
                start = std::size_t(entry - playList_.begin()) + 1;
            if (start >= n)
                start = 0;
        }
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = (start + k) % n;
            if (!isCurrent(playList_[i]))
                return std::ptrdiff_t(i);
        }
        return -1;
    }
    // Random order draws among the entries whose path is not current, counting each duplicate
    // separately. For [A, B, A, C] with A current, others is 2; pick 0 gives B and pick 1 gives C.
    const auto others = std::size_t(std::count_if(
        playList_.begin(), playList_.end(), [&](const std::wstring& p) { return !isCurrent(p); }));
    if (others == 0)
        return -1;
    std::size_t pick = std::size_t(std::rand()) % others;
    for (std::size_t i = 0; i < n; ++i) {
        if (isCurrent(playList_[i]))
            continue;
        if (pick-- == 0)
            return std::ptrdiff_t(i);
    }
    return -1;
}

PicSource32* SlideShow::cachedOrLoaded(Lock& lock, std::size_t index) {
    const std::wstring path = playList_[index];
    // A cache hit counts only when the picture was prepared under the current fitting rule.
    if (const auto entry = cache_.find(path); entry != cache_.end()) {
        PicSource32* picture = entry->second.get();
        if (picture->isPrepared() && picture->keepRatio() == keepRatio_)
            return picture;
    }
    const bool keepRatio = keepRatio_;
    const std::uint64_t removals = removals_;
    if (abandoned_)
        return nullptr;
    // The decode gets copies of the path, the frame size and the rule, because it runs while the
    // lock is left.
    decoding_ = DetachedWork<std::unique_ptr<PicSource32>>::start(
        [path, width = frameWidth_, height = frameHeight_, keepRatio] {
            return std::make_unique<PicSource32>(path, width, height, keepRatio);
        });
    // decoding_ stays set while the lock is left, so abandonDecodes can give it up; the local copy
    // keeps the work alive for wait.
    const auto decoding = decoding_;
    lock.unlock();
    std::optional<std::unique_ptr<PicSource32>> result = decoding->wait();
    lock.lock();
    decoding_.reset();
    if (abandoned_)
        return nullptr;
    std::unique_ptr<PicSource32> loaded = result ? std::move(*result) : nullptr;
    // Only additions happened when the count stands, so |index| still names the path.
    if (removals != removals_ || keepRatio != keepRatio_)
        return nullptr;
    const auto entry = cache_.find(path);
    // A file that does not decode leaves the list, so PickNext never chooses it again.
    if (!loaded || !loaded->isPrepared()) {
        playList_.erase(playList_.begin() + std::ptrdiff_t(index));
        dropCached(entry);
        return nullptr;
    }
    // A picture on screen keeps its place: the cached one takes the new preparation.
    if (entry != cache_.end()) {
        entry->second->adoptPrepared(*loaded);
        return entry->second.get();
    }
    return cache_.emplace(path, std::move(loaded)).first->second.get();
}
