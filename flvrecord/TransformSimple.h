#pragma once

#include <cstdint>

// One stage of a chain of byte transforms; each stage hands its output to the next.
class TransformSimple {
public:
    virtual ~TransformSimple() = default;

    // Runs this stage and, when it produced output, the following ones.
    void process(const std::uint8_t* data, int size);

    const std::uint8_t* output() const { return output_; }
    int outputSize() const { return outputSize_; }
    void setNext(TransformSimple* next) { next_ = next; }

protected:
    virtual bool transform(const std::uint8_t* in, int inSize, const std::uint8_t** out,
                           int* outSize) = 0;

private:
    const std::uint8_t* output_ = nullptr;
    int outputSize_ = 0;
    TransformSimple* next_ = nullptr;
};
