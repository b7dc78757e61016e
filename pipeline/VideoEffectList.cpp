/*
 * Keeps effects as unowned raw pointers under one mutex. add() and remove() edit the list under
 * the same lock that run() holds for a whole pass, so an edit never overlaps a pass.
 */
#include "VideoEffectList.h"

#include <algorithm>

#include "VideoEffect.h"
#include "VideoSource.h"

void VideoEffectList::add(VideoEffect* effect) {
    if (!effect)
        return;
    std::lock_guard lock(lock_);
    // A pointer already in the list is ignored, so an effect runs at most once per frame.
    if (std::find(effects_.begin(), effects_.end(), effect) != effects_.end())
        return;
    effects_.push_back(effect);
    // stable_sort keeps equal keys in arrival order; e.g. keys 10, 500 plus a new 10 give 10, 10
    // (new), 500.
    std::stable_sort(effects_.begin(), effects_.end(),
                     [](VideoEffect* a, VideoEffect* b) { return a->orderKey() < b->orderKey(); });
}

void VideoEffectList::remove(VideoEffect* effect) {
    std::lock_guard lock(lock_);
    std::erase(effects_, effect);
}

void VideoEffectList::run(std::uint8_t* data, int bytes, int sourceType) {
    std::lock_guard lock(lock_);
    for (VideoEffect* effect : effects_) {
        // Every effect gets the canvas size, not its own width() and height().
        if (!effect->cameraOnly() || sourceType == VideoSource::TypeCamera)
            effect->apply(data, bytes, Canvas::Width, Canvas::Height);
    }
}

std::vector<VideoEffect*> VideoEffectList::effects() const {
    std::lock_guard lock(lock_);
    // Returns a copy, so the caller can walk it without holding the lock.
    return effects_;
}

bool VideoEffectList::isEmpty() const {
    std::lock_guard lock(lock_);
    return effects_.empty();
}
