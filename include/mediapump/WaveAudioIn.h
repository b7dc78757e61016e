#pragma once

#include <memory>
#include <string>

#include "PlatformTypes.h"
#include "mediapump/MediaPumpExport.h"

class ISimplyCallBack;

// PCM recording from an audio input device: a ring of three buffers of BufferSize() bytes
// (kBufferSize unless set otherwise), each filled buffer handed to |receiver| as
// CB_TYPE_WAVE_DATA on the recording thread.
class MEDIAPUMP_EXPORT WaveAudioIn {
public:
    explicit WaveAudioIn(WORD channels = 1, DWORD samplesPerSecond = 8000, WORD bitsPerSample = 8);
    explicit WaveAudioIn(const WAVEFORMATEX& format);
    virtual ~WaveAudioIn();
    WaveAudioIn(const WaveAudioIn&) = delete;
    WaveAudioIn& operator=(const WaveAudioIn&) = delete;

    bool SetWaveFormat(WORD channels, DWORD samplesPerSecond, WORD bitsPerSample);
    bool SetWaveFormat(const WAVEFORMATEX& format);
    bool GetWaveFormat(WAVEFORMATEX* format) const;
    // The byte count of every buffer handed over: positive, and set only while closed.
    bool SetBufferSize(int bytes);
    int BufferSize() const;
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

    static constexpr int kBufferSize = 3200;
    static constexpr int kBufferCount = 3;

    // Receives every filled buffer; assigned by the owner before Start(). An owner that attaches
    // or detaches it while recording stores it through std::atomic_ref with release order: the
    // recording thread reads it through one with acquire order.
    ISimplyCallBack* receiver = nullptr;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
