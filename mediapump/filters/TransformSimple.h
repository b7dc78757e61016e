#pragma once

// A small chainable frame filter: Push runs Transform and hands a produced output to the next
// element, if any.
class TransformSimple {
public:
    virtual ~TransformSimple() = default;
    virtual bool Transform(unsigned char* in, long inLength, unsigned char** out,
                           long* outLength) = 0;

    bool Push(unsigned char* in, long inLength);

    unsigned char* output = nullptr;
    long outputLength = 0;
    TransformSimple* next = nullptr;
    unsigned char flags = 0;
};
