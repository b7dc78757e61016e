/*
 * Thins frames to a rate measured from the first frame: Passes keeps the schedule, and Transform
 * applies it to the current tick count.
 */
#include "FpsSelector.h"

#include "TickCount.h"

FpsSelector::FpsSelector(unsigned int rate) : rate_(rate == 0 ? 1 : rate) {}

bool FpsSelector::Passes(std::uint32_t now) {
    if (!started_) {
        startTick_ = now;
        count_ = 1;
        dueTick_ = startTick_ + 1000 / rate_;
        started_ = true;
        return true;
    }
    // Compared as an elapsed interval so the schedule survives the tick counter's wrap.
    if (now - startTick_ >= dueTick_ - startTick_) {
        ++count_;
        // Due times count from the start, not from the last pass: at 30 a second they fall at 33,
        // 66 and 100 ms.
        dueTick_ = startTick_ + static_cast<std::uint32_t>((std::uint64_t(count_) * 1000) / rate_);
        return true;
    }
    return false;
}

bool FpsSelector::Transform(unsigned char* in, long inLength, unsigned char** out,
                            long* outLength) {
    if (Passes(tickCount())) {
        *out = in;
        *outLength = inLength;
    }
    return true;
}
