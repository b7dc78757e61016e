#pragma once

#include <memory>
#include <string>

#include "PlatformTypes.h"

class ISimplyCallBack;

namespace mediapump {

// PCM recording from an audio input device: a ring of three buffers of the owner's size, each
// filled buffer handed to |receiver| as CB_TYPE_WAVE_DATA on the recording thread. MediaPump's
// exported WaveAudioIn and the program's recorder each wrap one with a buffer size of their own.
class WaveAudioIn {
public:
    // |bufferSize| is the byte count of every buffer handed over; positive.
    explicit WaveAudioIn(int bufferSize, WORD channels = 1, DWORD samplesPerSecond = 8000,
                         WORD bitsPerSample = 8);
    WaveAudioIn(int bufferSize, const WAVEFORMATEX& format);
    ~WaveAudioIn();
    WaveAudioIn(const WaveAudioIn&) = delete;
    WaveAudioIn& operator=(const WaveAudioIn&) = delete;

    bool SetWaveFormat(WORD channels, DWORD samplesPerSecond, WORD bitsPerSample);
    bool SetWaveFormat(const WAVEFORMATEX& format);
    bool GetWaveFormat(WAVEFORMATEX* format) const;
    bool SetCallback(const void* callback, int type);
    int GetCallbackType() const;
    // |deviceId| is a position in the audio input list, or WAVE_MAPPER for the default input.
    bool Open(DWORD deviceId);
    // Opens the first audio input whose name is exactly |deviceName|.
    bool Open(const std::string& deviceName);
    bool Start();
    bool Pause();
    bool Stop();
    bool Mute(bool mute);
    bool Close();
    bool IsOpen() const;

    static constexpr int kBufferCount = 3;

    // Receives every filled buffer; assigned by the owner before Start(). An owner that attaches
    // or detaches it while recording stores it through std::atomic_ref with release order: the
    // recording thread reads it through one with acquire order.
    ISimplyCallBack* receiver = nullptr;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace mediapump
