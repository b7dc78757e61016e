#pragma once

#include "WaveAudioInCore.h"

namespace ternbox {

// The program's own wave input for recordings: MediaPump's internal input with 4096-byte
// buffers, the chunk the recorder's audio channel is opened with. Linked into the program
// rather than reached through libmediapump.so, whose exported class keeps 3200-byte buffers.
class WaveAudioIn : public mediapump::WaveAudioIn {
public:
    static constexpr int kBufferSize = 4096;

    WaveAudioIn() : mediapump::WaveAudioIn(kBufferSize) {}
};

}  // namespace ternbox
