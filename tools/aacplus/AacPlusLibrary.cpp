// The C entry points of the encoder library, looked up by name by the recorder.
#include <memory>

#include "AacPlusEncoder.h"

#define AACPLUS_EXPORT extern "C" __attribute__((visibility("default")))

// |bitRate| is the bit rate of each channel in bits per second.
AACPLUS_EXPORT void* AACLibInit(int sampleRate, int channels, int bitRate) {
    return AacPlusEncoder::create(sampleRate, channels, bitRate).release();
}

AACPLUS_EXPORT int AACLibProcess(void* handle, const unsigned char* pcm, int pcmBytes,
                                 unsigned char* out, int outCapacity) {
    if (!handle)
        return -1;
    return static_cast<AacPlusEncoder*>(handle)->process(pcm, pcmBytes, out, outCapacity);
}

AACPLUS_EXPORT void AACLibUnInit(void* handle) {
    delete static_cast<AacPlusEncoder*>(handle);
}

AACPLUS_EXPORT int AACLibMinInput(void* handle) {
    return handle ? static_cast<AacPlusEncoder*>(handle)->minInput() : -1;
}

AACPLUS_EXPORT int AACLibMaxInput(void* handle) {
    return handle ? static_cast<AacPlusEncoder*>(handle)->maxInput() : -1;
}
