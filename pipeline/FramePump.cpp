#include "FramePump.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>

#include "AutoResetEvent.h"
#include "DebugOutput.h"
#include "FrameConvert.h"
#include "FrameCopies.h"
#include "OneShotTimer.h"
#include "TickFrame.h"
#include "TickPicturePool.h"
#include "VCamOutput.h"
#include "VideoEffect.h"
#include "VideoOutput.h"
#include "VideoSource.h"

namespace {

std::int64_t threadCpuNanos() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t dueTimeFor(int fps) {
    return fps > 0 ? -10000000LL / fps : -10000000LL;
}

}  // namespace

// Made when the worker thread starts and released when it ends. Each tick paints into a picture
// nobody else holds, so that outputs can keep the last one without copying it; the pictures
// they hold are left alone until they let go (TickPicturePool). Outputs let go of older
// pictures as newer ones come, so two or three pictures take turns and nothing but the share's
// small count is allocated per tick once they exist.
struct FramePump::Frames {
    TickPicturePool pictures;
    // The last tick's picture; it carries on into a tick that copies no whole picture. Only
    // read: it is painted again only once it is free.
    const TickPicture* last = nullptr;
    // The picture this tick paints.
    TickPicture* current = nullptr;
    // The tick's picture as the outputs see it, with the layouts they share.
    TickFrame forms;

    std::uint8_t* frame32() { return current->canvas32; }
    std::uint8_t* frame24() { return current->canvas24; }

    // Takes a picture for the next tick: the last one again when nobody holds it, otherwise
    // another free one, or a new one.
    void beginTick() { current = pictures.take(last); }

    // Brings the last tick's canvas into this one, for a tick that does not copy a whole one.
    void carryOn(int fromByte) {
        if (last && last != current && fromByte < CanvasBytes)
            std::memcpy(current->canvas32 + fromByte, last->canvas32 + fromByte,
                        size_t(CanvasBytes - fromByte));
        else if (!last && fromByte < CanvasBytes)
            std::memset(current->canvas32 + fromByte, 0, size_t(CanvasBytes - fromByte));
    }

    // The painted picture, shared with the outputs; back in the pool when they let go of it.
    std::shared_ptr<const TickPicture> finishTick() {
        last = current;
        return pictures.share(current);
    }
};

FramePump& FramePump::instance() {
    static FramePump pump(30, true);
    return pump;
}

FramePump::FramePump(int fps, bool withVirtualCamera)
    : fps_(fps)
    , stopEvent_(std::make_unique<AutoResetEvent>())
    , timer_(std::make_unique<OneShotTimer>())
    , dueTime_(dueTimeFor(fps)) {
    if (withVirtualCamera)
        addOutput(&VCamOutput::instance());
}

FramePump::~FramePump() {
    stop();
}

void FramePump::setFps(int fps) {
    fps_ = fps;
    dueTime_ = dueTimeFor(fps);
}

int FramePump::start() {
    if (thread_.joinable())
        return 0;
    // Reset before the thread runs: stats read right after start() are this run's.
    ticks_ = 0;
    lateTicks_ = 0;
    busyNanos_ = 0;
    cpuNanos_ = 0;
    layoutConversions_ = 0;
    stopEvent_->reset();
    timer_->arm(-1);
    thread_ = std::thread(&FramePump::run, this);
    return 0;
}

void FramePump::stop() {
    if (!thread_.joinable())
        return;
    stopEvent_->set();
    thread_.join();
}

void FramePump::addOutput(VideoOutput* output) {
    if (!output)
        return;
    std::lock_guard lock(outputsLock_);
    if (std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end())
        outputs_.push_back(output);
}

void FramePump::removeOutput(VideoOutput* output) {
    std::lock_guard lock(outputsLock_);
    std::erase(outputs_, output);
}

void FramePump::setActiveSource(VideoSource* source, bool stopOthers) {
    if (!source)
        return;
    source->resize(CanvasWidth, CanvasHeight);
    std::vector<VideoSource*> others;
    {
        std::lock_guard lock(sourcesLock_);
        std::erase(sources_, source);
        sources_.insert(sources_.begin(), source);
        if (stopOthers)
            others.assign(sources_.begin() + 1, sources_.end());
    }
    // Starting may open a file or a device and take its time: outside the lock the pump keeps
    // ticking meanwhile, showing the fallback until the source has a picture. Only the GUI
    // thread changes the list, so the sources stay valid.
    source->start();
    for (VideoSource* other : others)
        other->stop();
}

void FramePump::removeSource(VideoSource* source, bool restartNext) {
    VideoSource* next = nullptr;
    {
        std::lock_guard lock(sourcesLock_);
        const bool wasActive = !sources_.empty() && sources_.front() == source;
        std::erase(sources_, source);
        if (wasActive && restartNext && !sources_.empty())
            next = sources_.front();
    }
    if (next)
        next->start();
}

void FramePump::setFallbackSource(VideoSource* source) {
    std::lock_guard lock(sourcesLock_);
    fallback_ = source;
}

VideoSource* FramePump::findSource(int type) {
    std::lock_guard lock(sourcesLock_);
    for (VideoSource* source : sources_) {
        if (source->type() == type)
            return source;
    }
    return nullptr;
}

bool FramePump::isActiveSourceRunning() {
    std::lock_guard lock(sourcesLock_);
    return !sources_.empty() && sources_.front()->isRunning();
}

std::vector<VideoSource*> FramePump::sources() {
    std::lock_guard lock(sourcesLock_);
    return sources_;
}

std::vector<VideoOutput*> FramePump::outputs() {
    std::lock_guard lock(outputsLock_);
    return outputs_;
}

FramePump::TickStats FramePump::tickStats() const {
    return {ticks_.load(), lateTicks_.load(), std::chrono::nanoseconds(busyNanos_.load()),
            layoutConversions_.load(), std::chrono::nanoseconds(cpuNanos_.load())};
}

void FramePump::run() {
    Frames canvas;
    while (timer_->wait(*stopEvent_) == OneShotTimer::WaitResult::Fired)
        tick(canvas);
    timer_->cancel();
    debugOutput("FramePump: stopped after %llu ticks, %llu of them late",
                (unsigned long long)ticks_.load(), (unsigned long long)lateTicks_.load());
}

void FramePump::tick(Frames& canvas) {
    // Re-armed first, so the next tick comes one period after this one began; a tick that runs
    // long delays the next one instead of queuing ticks.
    const std::int64_t due = dueTime_.load();
    const auto begin = std::chrono::steady_clock::now();
    const std::int64_t cpuBegin = threadCpuNanos();
    if (!timer_->arm(due))
        debugOutput("Play Gragh ,Set Waittimer failed!!");

    // Without effects the copied picture is final, so it is converted in the same pass and the
    // source is read once. An effect added meanwhile applies from the next tick on; the two
    // forms of this tick's picture stay the same picture either way.
    const bool convertWhileCopying = effects_.isEmpty();
    int sourceType = VideoSource::TypeOther;
    bool converted = false;
    {
        std::lock_guard lock(sourcesLock_);
        auto copyFrom = [&](VideoSource* source) {
            std::lock_guard frameLock(source->frameMutex());
            if (!source->isFrameReady())
                return false;
            const int bytes = std::clamp(source->frameBytes(), 0, CanvasBytes);
            if (convertWhileCopying && bytes == CanvasBytes) {
                copyAndConvertBgraToBgr(source->frameData(), canvas.frame32(), canvas.frame24(),
                                        Canvas::Pixels);
                converted = true;
                FrameCopies::add(FrameCopies::Step::Canvas24);
            } else {
                std::memcpy(canvas.frame32(), source->frameData(), size_t(bytes));
                canvas.carryOn(bytes);
            }
            FrameCopies::add(FrameCopies::Step::Canvas);
            return true;
        };
        bool shown = false;
        canvas.beginTick();
        if (!sources_.empty() && sources_.front()->isRunning() && copyFrom(sources_.front())) {
            sourceType = sources_.front()->type();
            shown = true;
        }
        if (!shown && !(fallback_ && copyFrom(fallback_)))
            canvas.carryOn(0);
    }

    if (!convertWhileCopying)
        effects_.run(canvas.frame32(), CanvasBytes, sourceType);
    if (!converted) {
        convertBgraToBgr(canvas.frame32(), canvas.frame24(), Canvas::Pixels);
        FrameCopies::add(FrameCopies::Step::Canvas24);
    }

    {
        std::lock_guard lock(outputsLock_);
        const std::uint64_t conversionsBefore = canvas.forms.conversions();
        canvas.forms.reset(canvas.finishTick());
        for (VideoOutput* output : outputs_)
            output->onFrame(canvas.forms);
        // Outputs keep what they want themselves; the pump's own hold ends with the tick.
        canvas.forms.reset(nullptr);
        layoutConversions_.fetch_add(canvas.forms.conversions() - conversionsBefore,
                                     std::memory_order_relaxed);
    }

    const auto busy = std::chrono::steady_clock::now() - begin;
    busyNanos_.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(busy).count(),
                         std::memory_order_relaxed);
    cpuNanos_.fetch_add(threadCpuNanos() - cpuBegin, std::memory_order_relaxed);
    if (busy > std::chrono::nanoseconds(-due * 100))
        lateTicks_.fetch_add(1, std::memory_order_relaxed);
    ticks_.fetch_add(1, std::memory_order_release);
}
