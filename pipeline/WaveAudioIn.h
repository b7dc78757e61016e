#pragma once

#include <memory>
#include <string>

#include "PlatformTypes.h"

class ISimplyCallBack;

// The program's own wave input for recordings: MediaPump's class compiled a second time from the
// library's source (see CMakeLists.txt), with 4096-byte buffers, in a namespace of its own so
// that it never meets the class libmediapump.so exports.
namespace ternbox {

#define WAVE_AUDIO_IN_API
#define WAVE_AUDIO_IN_BUFFER_SIZE 4096
#include "mediapump/WaveAudioInClass.inc"
#undef WAVE_AUDIO_IN_BUFFER_SIZE
#undef WAVE_AUDIO_IN_API

}  // namespace ternbox
