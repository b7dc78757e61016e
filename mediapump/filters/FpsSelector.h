#pragma once

#include <cstdint>

#include "TransformSimple.h"

// Passes at most |rate| frames a second on average since the first frame; a passed frame comes
// out unchanged as the output.
class FpsSelector : public TransformSimple {
public:
    explicit FpsSelector(unsigned int rate);
    bool Transform(unsigned char* in, long inLength, unsigned char** out, long* outLength) override;
    // The same decision at an explicit tick (milliseconds), for callers that own the clock.
    bool Passes(std::uint32_t now);

private:
    unsigned int rate_;
    std::uint32_t dueTick_ = 0;
    std::uint32_t startTick_ = 0;
    std::uint32_t count_ = 0;
    bool started_ = false;
};
