// The exported WaveAudioIn: the library's internal input with the exported buffer size.
#include <atomic>

#include "ISimplyCallBack.h"
#include "WaveAudioInCore.h"
#include "mediapump/WaveAudioIn.h"

static_assert(WaveAudioIn::kBufferCount == mediapump::WaveAudioIn::kBufferCount);

// Passes each buffer to the receiver the owner holds at that moment, which it may change at any
// time. Internal to the library, although nested in an exported class.
struct __attribute__((visibility("hidden"))) WaveAudioIn::Private final : ISimplyCallBack {
    template <typename... Format>
    explicit Private(WaveAudioIn* owner, const Format&... format)
        : owner(owner), input(kBufferSize, format...) {
        input.receiver = this;
    }

    void OnSimplyCallBack(int type, unsigned char* data, long size) override {
        ISimplyCallBack* receiver =
            std::atomic_ref<ISimplyCallBack*>(owner->receiver).load(std::memory_order_acquire);
        if (receiver != nullptr)
            receiver->OnSimplyCallBack(type, data, size);
    }

    WaveAudioIn* owner;
    mediapump::WaveAudioIn input;
};

WaveAudioIn::WaveAudioIn(WORD channels, DWORD samplesPerSecond, WORD bitsPerSample)
    : d(std::make_unique<Private>(this, channels, samplesPerSecond, bitsPerSample)) {}

WaveAudioIn::WaveAudioIn(const WAVEFORMATEX& format) : d(std::make_unique<Private>(this, format)) {}

// Stops the recording thread before the receiver's forwarder goes.
WaveAudioIn::~WaveAudioIn() {
    Close();
}

bool WaveAudioIn::SetWaveFormat(WORD channels, DWORD samplesPerSecond, WORD bitsPerSample) {
    return d->input.SetWaveFormat(channels, samplesPerSecond, bitsPerSample);
}

bool WaveAudioIn::SetWaveFormat(const WAVEFORMATEX& format) {
    return d->input.SetWaveFormat(format);
}

bool WaveAudioIn::GetWaveFormat(WAVEFORMATEX* format) const {
    return d->input.GetWaveFormat(format);
}

bool WaveAudioIn::SetCallback(const void* callback, int type) {
    return d->input.SetCallback(callback, type);
}

int WaveAudioIn::GetCallbackType() const {
    return d->input.GetCallbackType();
}

bool WaveAudioIn::Open(DWORD deviceId) {
    return d->input.Open(deviceId);
}

bool WaveAudioIn::Open(const std::string& deviceName) {
    return d->input.Open(deviceName);
}

bool WaveAudioIn::Start() {
    return d->input.Start();
}

bool WaveAudioIn::Pause() {
    return d->input.Pause();
}

bool WaveAudioIn::Stop() {
    return d->input.Stop();
}

bool WaveAudioIn::Mute(bool mute) {
    return d->input.Mute(mute);
}

bool WaveAudioIn::Close() {
    return d->input.Close();
}

bool WaveAudioIn::IsOpen() const {
    return d->input.IsOpen();
}
