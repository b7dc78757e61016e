#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

struct FlvTag;

// The tags waiting for the network, bounded so that a slow or stalled server costs memory for
// about two seconds of media and never blocks the encoder. When the queue is full, video frames
// are dropped up to the next key frame that finds room again; sound is kept while it spans less
// than twice the bound. Every connection starts with a key frame: after restart() everything
// before the next key frame is left out. While no connection is open nothing is queued.
class LiveTagQueue {
public:
    struct Tag {
        int type = 0;
        std::int64_t timeMs = 0;
        bool keyframe = false;
        std::vector<std::uint8_t> data;
    };

    static constexpr std::int64_t DefaultSpanMs = 2000;
    static constexpr std::size_t DefaultMaxBytes = 4 * 1024 * 1024;

    explicit LiveTagQueue(std::int64_t spanMs = DefaultSpanMs,
                          std::size_t maxBytes = DefaultMaxBytes);

    // Producer side, from the recorder's threads. Sequence headers are not queued.
    void push(const FlvTag& tag);

    // Consumer side: waits at most |timeout| for a tag. False when none came or wake() was called.
    bool pop(Tag& out, std::chrono::milliseconds timeout);
    // A new connection: what is queued goes, and the next key frame is the first tag queued.
    void restart();
    // No connection: what is queued goes, and nothing more is queued until restart().
    void close();
    // Ends a pop() that is waiting.
    void wake();

    std::size_t bytes() const;
    // The most bytes the queue ever held.
    std::size_t peakBytes() const;
    // The time between the oldest and the newest tag queued.
    std::int64_t spanMs() const;
    std::int64_t droppedVideoFrames() const;
    std::int64_t droppedAudioFrames() const;

private:
    bool fullLocked() const;
    std::int64_t spanLocked() const;
    void clearLocked();

    const std::int64_t maxSpanMs_;
    const std::size_t maxBytes_;
    mutable std::mutex lock_;
    std::condition_variable ready_;
    std::deque<Tag> tags_;
    // Blocks of tags already sent, reused so that a steady stream does not allocate.
    std::vector<std::vector<std::uint8_t>> spare_;
    std::size_t bytes_ = 0;
    std::size_t peakBytes_ = 0;
    bool open_ = false;
    bool waitingForStart_ = true;
    bool droppingVideo_ = false;
    bool woken_ = false;
    std::int64_t droppedVideo_ = 0;
    std::int64_t droppedAudio_ = 0;
};
