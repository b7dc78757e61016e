#pragma once

#include <cstdint>

// Base of every overlay: a frame clock that decides on each processed video frame which overlay
// frame to draw. An overlay frame lasts until the milliseconds accumulated since it began reach
// its delay; the check runs once per processed video frame.
class EffectMixer {
public:
    using Clock = std::uint32_t (*)();

    EffectMixer();
    virtual ~EffectMixer();
    EffectMixer(const EffectMixer&) = delete;
    EffectMixer& operator=(const EffectMixer&) = delete;

    virtual void process(char* frame, int size);
    // Gives the overlay frame that follows |index| and how long |index| lasts in milliseconds.
    virtual void nextFrame(int index, int* next, int* delay) = 0;
    virtual void draw(char* frame, int size, int index) = 0;

    // The millisecond clock; tests replace it to step time by hand.
    void setClock(Clock clock) { clock_ = clock; }
    int currentIndex() const { return currentIndex_; }

protected:
    void runClock(char* frame, int size);

private:
    std::uint32_t lastTick_ = 0;
    std::uint32_t now_ = 0;
    int delta_ = 0;
    int accumulated_ = 0;
    int currentDelay_ = 0;
    int currentIndex_ = 0;
    int nextIndex_ = 0;
    bool started_ = false;
    Clock clock_;
};
