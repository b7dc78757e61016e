#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Canvas.h"
#include "VideoEffectList.h"

class VideoSource;
class VideoEffect;
class VideoOutput;
class AutoResetEvent;
class OneShotTimer;

// Ticks at a fixed frame rate on a worker thread of its own. Every tick takes the active
// source's latest picture (or the fallback picture), runs the effect list over it, converts it
// once to 24 bits and hands both forms to every output, with any other layout an output asks
// for converted once for all of them (TickFrame).
//
// Lock order: the sources lock, then inside it one source's frame lock. The effect list's lock
// and the outputs lock are each taken alone. Only the GUI thread changes the lists.
class FramePump {
public:
    static constexpr int CanvasWidth = Canvas::Width;
    static constexpr int CanvasHeight = Canvas::Height;
    static constexpr int CanvasStride = Canvas::Stride;
    static constexpr int CanvasBytes = Canvas::Bytes;
    static constexpr int Canvas24Bytes = Canvas::Bytes24;

    // The process-wide pump: 30 frames a second with the virtual-camera output first.
    static FramePump& instance();

    FramePump(int fps, bool withVirtualCamera);
    ~FramePump();
    FramePump(const FramePump&) = delete;
    FramePump& operator=(const FramePump&) = delete;

    int fps() const { return fps_.load(); }
    void setFps(int fps);
    int start();
    void stop();
    bool isStarted() const { return thread_.joinable(); }

    void addOutput(VideoOutput* output);
    void removeOutput(VideoOutput* output);
    void addEffect(VideoEffect* effect) { effects_.add(effect); }
    void removeEffect(VideoEffect* effect) { effects_.remove(effect); }

    void setActiveSource(VideoSource* source, bool stopOthers);
    void removeSource(VideoSource* source, bool restartNext);
    void setFallbackSource(VideoSource* source);
    VideoSource* findSource(int type);
    bool isActiveSourceRunning();

    // Snapshots of the lists, front (active) source first.
    std::vector<VideoSource*> sources();
    std::vector<VideoOutput*> outputs();
    std::vector<VideoEffect*> effects() const { return effects_.effects(); }

    // Relative due time of the tick timer, in units of 100 ns (negative).
    std::int64_t dueTime() const { return dueTime_.load(); }

    // Counted by the worker thread since the last start(): ticks, ticks that took longer than
    // their period, the time spent inside ticks, the conversions into layouts the outputs
    // asked for (one a layout a tick, however many outputs share it) and the worker thread's
    // CPU time inside ticks (which, unlike the wall time, a loaded machine does not inflate).
    struct TickStats {
        std::uint64_t ticks = 0;
        std::uint64_t lateTicks = 0;
        std::chrono::nanoseconds busy{0};
        std::uint64_t layoutConversions = 0;
        std::chrono::nanoseconds cpu{0};
    };
    TickStats tickStats() const;

private:
    struct Frames;

    void run();
    void tick(Frames& canvas);

    std::thread thread_;
    std::atomic<int> fps_;

    std::mutex sourcesLock_;
    std::vector<VideoSource*> sources_;
    VideoSource* fallback_ = nullptr;

    std::mutex outputsLock_;
    std::vector<VideoOutput*> outputs_;

    VideoEffectList effects_;

    std::unique_ptr<AutoResetEvent> stopEvent_;
    std::unique_ptr<OneShotTimer> timer_;
    std::atomic<std::int64_t> dueTime_;

    // Written by the worker thread only; reported once when it ends.
    std::atomic<std::uint64_t> ticks_{0};
    std::atomic<std::uint64_t> lateTicks_{0};
    std::atomic<std::int64_t> busyNanos_{0};
    std::atomic<std::int64_t> cpuNanos_{0};
    std::atomic<std::uint64_t> layoutConversions_{0};
};
