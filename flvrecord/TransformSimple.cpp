/*
 * Runs this stage's transform after clearing the last output, and forwards only non-empty output
 * to a linked next stage.
 */
#include "TransformSimple.h"

void TransformSimple::process(const std::uint8_t* data, int size) {
    output_ = nullptr;
    outputSize_ = 0;
    if (transform(data, size, &output_, &outputSize_) && output_ && outputSize_ > 0 && next_)
        next_->process(output_, outputSize_);
}
