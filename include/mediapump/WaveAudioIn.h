#pragma once

#include <memory>
#include <string>

#include "PlatformTypes.h"
#include "mediapump/MediaPumpExport.h"

class ISimplyCallBack;

#define WAVE_AUDIO_IN_API MEDIAPUMP_EXPORT
#define WAVE_AUDIO_IN_BUFFER_SIZE 3200
#include "mediapump/WaveAudioInClass.inc"
#undef WAVE_AUDIO_IN_BUFFER_SIZE
#undef WAVE_AUDIO_IN_API
