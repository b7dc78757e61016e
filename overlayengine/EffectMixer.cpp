/*
 * Moves through frames by elapsed time: each process call adds the time since the previous call,
 * and once currentDelay_ is reached it moves to nextIndex_ and asks nextFrame for the following
 * frame before drawing.
 */
#include "EffectMixer.h"

#include "TickCount.h"

EffectMixer::EffectMixer() : clock_(tickCount) {}

EffectMixer::~EffectMixer() = default;

void EffectMixer::process(char* frame, int size) {
    runClock(frame, size);
}

void EffectMixer::runClock(char* frame, int size) {
    if (!started_) {
        started_ = true;
        nextFrame(currentIndex_, &nextIndex_, &currentDelay_);
        lastTick_ = clock_();
    }
    now_ = clock_();
    delta_ = int(now_ - lastTick_);
    accumulated_ += delta_;
    lastTick_ = now_;
    // The accumulated time is reset to zero, not reduced by the delay, so a call moves at most one
    // frame.
    if (accumulated_ >= currentDelay_) {
        currentIndex_ = nextIndex_;
        accumulated_ = 0;
        nextFrame(currentIndex_, &nextIndex_, &currentDelay_);
    }
    draw(frame, size, currentIndex_);
}
