/*
 * Holds copies of the recorder's tags in a deque with a running byte cost, filled by push() and
 * drained by pop() on the sending thread, which the condition variable wakes. restart() and
 * close() both empty it and re-arm the wait for a key frame; only restart() lets push() queue
 * again. Data blocks of popped or cleared tags go to a small spare list that later pushes reuse.
 */
#include "LiveTagQueue.h"

#include <algorithm>

#include "flvrecord/FlvTagSink.h"

namespace {
// What a queued tag costs beside its bytes: enough to bound the memory of many small tags.
constexpr std::size_t TagOverhead = sizeof(LiveTagQueue::Tag) + 16;
constexpr std::size_t MaxSpareBlocks = 32;
}  // namespace

LiveTagQueue::LiveTagQueue(std::int64_t spanMs, std::size_t maxBytes)
    : maxSpanMs_(spanMs), maxBytes_(maxBytes) {}

void LiveTagQueue::push(const FlvTag& tag) {
    if (tag.sequenceHeader || !tag.data || tag.size <= 0)
        return;
    const bool video = tag.type == FlvTag::Video;
    std::unique_lock lock(lock_);
    if (!open_)
        return;
    // After a restart only a video key frame opens the queue; sound and other video before it are
    // left out without being counted.
    if (waitingForStart_) {
        if (!video || !tag.keyframe)
            return;
        waitingForStart_ = false;
    }
    const std::size_t cost = std::size_t(tag.size) + TagOverhead;
    if (video) {
        // Once dropping has begun, every frame up to the next key frame is dropped; that key frame
        // then tests for room again.
        if (droppingVideo_ && !tag.keyframe) {
            ++droppedVideo_;
            return;
        }
        // Full means the queued tags span maxSpanMs_ or hold maxBytes_: with the default 2000 ms,
        // a frame that comes while the queue spans 2000 ms starts dropping.
        droppingVideo_ = fullLocked() || bytes_ + cost > maxBytes_;
        if (droppingVideo_) {
            ++droppedVideo_;
            return;
        }
    } else {
        // Sound is refused only at twice the span: with the default 2000 ms, a sound tag 4000 ms
        // or more newer than the oldest tag queued is dropped, and the byte bound still holds.
        const bool tooLong = !tags_.empty() && tag.timeMs - tags_.front().timeMs >= 2 * maxSpanMs_;
        if (tooLong || bytes_ + cost > maxBytes_) {
            ++droppedAudio_;
            return;
        }
    }

    Tag queued;
    // A spare block lends its capacity; assign() below overwrites its contents.
    if (!spare_.empty()) {
        queued.data = std::move(spare_.back());
        spare_.pop_back();
    }
    queued.type = tag.type;
    queued.timeMs = tag.timeMs;
    queued.keyframe = tag.keyframe;
    queued.data.assign(tag.data, tag.data + tag.size);
    tags_.push_back(std::move(queued));
    bytes_ += cost;
    peakBytes_ = std::max(peakBytes_, bytes_);
    lock.unlock();
    ready_.notify_one();
}

bool LiveTagQueue::pop(Tag& out, std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    ready_.wait_for(lock, timeout, [this] { return !tags_.empty() || woken_; });
    // A wake() with no pop() waiting makes the next pop() return at once; clearing the flag here
    // keeps it from affecting later calls.
    woken_ = false;
    if (tags_.empty())
        return false;
    // The caller's previous block becomes a spare before out is overwritten, so the sender's
    // buffers flow back to push().
    if (spare_.size() < MaxSpareBlocks && out.data.capacity() > 0)
        spare_.push_back(std::move(out.data));
    out = std::move(tags_.front());
    tags_.pop_front();
    // The same cost push() added, since data holds exactly tag.size bytes after assign().
    bytes_ -= out.data.size() + TagOverhead;
    return true;
}

void LiveTagQueue::restart() {
    std::lock_guard lock(lock_);
    clearLocked();
    open_ = true;
}

void LiveTagQueue::close() {
    std::lock_guard lock(lock_);
    clearLocked();
    open_ = false;
}

void LiveTagQueue::wake() {
    {
        std::lock_guard lock(lock_);
        woken_ = true;
    }
    ready_.notify_all();
}

void LiveTagQueue::clearLocked() {
    for (Tag& tag : tags_) {
        if (spare_.size() < MaxSpareBlocks)
            spare_.push_back(std::move(tag.data));
    }
    tags_.clear();
    bytes_ = 0;
    // Re-arms the key-frame wait and ends any video dropping; the drop counters and peakBytes_ are
    // kept.
    waitingForStart_ = true;
    droppingVideo_ = false;
}

std::int64_t LiveTagQueue::spanLocked() const {
    return tags_.empty() ? 0 : tags_.back().timeMs - tags_.front().timeMs;
}

bool LiveTagQueue::fullLocked() const {
    return spanLocked() >= maxSpanMs_ || bytes_ >= maxBytes_;
}

std::size_t LiveTagQueue::bytes() const {
    std::lock_guard lock(lock_);
    return bytes_;
}

std::size_t LiveTagQueue::peakBytes() const {
    std::lock_guard lock(lock_);
    return peakBytes_;
}

std::int64_t LiveTagQueue::spanMs() const {
    std::lock_guard lock(lock_);
    return spanLocked();
}

std::int64_t LiveTagQueue::droppedVideoFrames() const {
    std::lock_guard lock(lock_);
    return droppedVideo_;
}

std::int64_t LiveTagQueue::droppedAudioFrames() const {
    std::lock_guard lock(lock_);
    return droppedAudio_;
}
