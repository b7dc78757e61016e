#pragma once

#include <memory>

struct FrameDescriptor {
    int width = 0;
    int height = 0;
    int channels = 0;
    int stride = 0;  // bytes per row; 0 means rows padded to 4 bytes
};

// Turns a packed BGR or BGRA picture into a BGRA picture of the output size (letterboxed when
// the aspects differ), optionally flipped vertically. One output buffer is reused per frame.
class FrameConverter {
public:
    FrameConverter();
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    bool Setup(const FrameDescriptor& source, const FrameDescriptor& output, bool flip);
    // 0 on success with |*out| and |*outLength| describing the converted frame (valid until the
    // next call), -1 on failure. |in| is only read.
    int Convert(const unsigned char* in, long inLength, unsigned char** out, long* outLength);
    // The same picture written into |out|, a buffer of the caller's of exactly OutputBytes():
    // for a caller that keeps the picture, instead of copying it out of this converter's buffer.
    // 0 on success, -1 on failure (|out| may then hold part of a picture).
    int ConvertInto(const unsigned char* in, long inLength, unsigned char* out, long outLength);
    // The bytes of one converted picture; 0 before a successful Setup().
    long OutputBytes() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};
