/*
 * Runs a SlideShow on a thread of its own. Start launches threadRun, which waits on a one-shot
 * timer or the stop event, renders one tick into a single BGRA frame and hands that frame's bytes
 * to the callback. List and setting calls go straight to the SlideShow, which takes its own lock.
 * Init, UnInit and the destructor stop the thread and empty the list first, so the frame size
 * changes only while no tick runs, and no picture prepared for the old size is left.
 */
#include "slideengine/SlideEngine.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include <opencv2/core/mat.hpp>

#include "AutoResetEvent.h"
#include "DebugOutput.h"
#include "DetachedWork.h"
#include "ISimplyCallBack.h"
#include "OneShotTimer.h"
#include "SlideShow.h"

struct SlideEngine::Private {
    std::thread thread;
    AutoResetEvent stopEvent;
    OneShotTimer frameTimer;
    int frameRate = 30;
    // Relative due time of the frame timer in 100 ns units: 33.333 ms at 30 frames a second.
    std::int64_t tickDueTime = -10000000 / 30;
    ISimplyCallBack* callback = nullptr;
    SlideShow show;
};

SlideEngine::SlideEngine() : d(std::make_unique<Private>()) {
    // Seeds rand, which the random play order and the effects' random modes draw from.
    std::srand(unsigned(std::time(nullptr)));
    d->tickDueTime = -10000000 / d->frameRate;
}

SlideEngine::~SlideEngine() {
    Stop();
    RemoveAllFiles();
    d->callback = nullptr;
}

void SlideEngine::Init(int width, int height, ISimplyCallBack* callback) {
    Stop();
    RemoveAllFiles();
    d->show.setFrameSize(width, height);
    d->callback = callback;
}

void SlideEngine::UnInit() {
    Stop();
    RemoveAllFiles();
    d->callback = nullptr;
}

int SlideEngine::Start() {
    Stop();
    // A stop signal left by a thread that ended on its own must not end the new one.
    d->stopEvent.reset();
    // A due time of -1 unit makes the first tick come almost at once.
    d->frameTimer.arm(-1);
    try {
        d->thread = std::thread(&SlideEngine::ThreadProc, this);
    } catch (const std::system_error& e) {
        debugOutput("SlideEngine->Start: cannot start the thread: %s", e.what());
    }
    return 0;
}

void SlideEngine::Stop() {
    if (!d->thread.joinable())
        return;
    // A picture being decoded is given up rather than waited for.
    d->show.abandonDecodes();
    // Set only after the decode has been given up, so a thread held in a decode gets back to its
    // timer wait and sees the signal.
    d->stopEvent.set();
    d->thread.join();
}

int SlideEngine::BackgroundDecodes() {
    return detachedWorkRunning();
}

void SlideEngine::AddFile(const wchar_t* path) {
    if (path)
        d->show.AddFile(path);
}

void SlideEngine::RemoveFile(const wchar_t* path) {
    if (path)
        d->show.RemoveFile(path);
}

void SlideEngine::RemoveAllFiles() {
    d->show.RemoveAllFiles();
}

void SlideEngine::SetCurPlay(const wchar_t* path) {
    if (path)
        d->show.SetCurPlay(path);
}

void SlideEngine::SetKeepRatio(bool keep) {
    d->show.SetKeepRatio(keep);
}

void SlideEngine::SetPlaySeq(int mode) {
    d->show.SetPlaySeq(mode);
}

void SlideEngine::SetShowTime(int milliseconds) {
    d->show.SetShowTime(milliseconds);
}

DWORD SlideEngine::ThreadProc(void* engine) {
    return static_cast<SlideEngine*>(engine)->threadRun();
}

DWORD SlideEngine::threadRun() {
    // The size is read once for each run, so a later setFrameSize reaches the frame only after a
    // restart.
    const int width = d->show.frameWidth();
    const int height = d->show.frameHeight();
    cv::Mat frame;
    try {
        if (width > 0 && height > 0)
            frame.create(height, width, CV_8UC4);
    } catch (const std::exception& e) {
        debugOutput("SlideEngine->threadRun: no frame of %d x %d: %s", width, height, e.what());
    }
    if (frame.empty()) {
        debugOutput("SlideEngine->threadRun: no frame of %d x %d, no ticks", width, height);
        return 0;
    }
    // For 320 x 240 this is 320 * 240 * 4 = 307200 bytes, passed with every frame.
    const long frameBytes = long(frame.total() * frame.elemSize());
    // Clears the abandon flag left by the previous Stop, so that this run's decodes are waited for
    // again.
    d->show.beginRun();
    for (;;) {
        if (d->frameTimer.wait(d->stopEvent) == OneShotTimer::WaitResult::Stopped)
            break;
        // Armed again after each wake-up, not periodic: a late tick delays the next one.
        d->frameTimer.arm(d->tickDueTime);
        d->show.tick(frame);
        if (ISimplyCallBack* callback = d->callback)
            callback->OnSimplyCallBack(CB_TYPE_SLIDE_FRAME, frame.data, frameBytes);
    }
    return 0;
}
