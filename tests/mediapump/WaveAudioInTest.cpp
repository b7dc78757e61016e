/*
 * Tests WaveAudioIn recording from a test microphone that plays a sine at a given frequency and
 * fraction of full scale. The format and buffer size are set while the device is closed and stay
 * fixed once Open succeeds, and a device can be opened by index, by name or as WAVE_MAPPER. After
 * Start, each filled buffer goes to the public receiver field as a CB_TYPE_WAVE_DATA callback of
 * exactly BufferSize bytes. The tests check the format arithmetic, the call rules, the sample
 * content across buffer boundaries, and that Pause, Mute, Stop and Close hold back delivery.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "DeviceTestSupport.h"
#include "mediapump/WaveAudioIn.h"

namespace {

using namespace std::chrono_literals;

class WaveAudioInTest : public DeviceTest {};

// The block alignment is channels * bits / 8 and the byte rate is rate * blockAlign. For example,
// 2 channels of 24 bits give 6, and 6 * 48000 = 288000.
TEST_F(WaveAudioInTest, FormatArithmetic) {
    struct Case {
        WORD channels;
        DWORD rate;
        WORD bits;
        WORD blockAlign;
        DWORD bytesPerSecond;
    };
    const std::string microphone = addTestMicrophone(440, 0.5);
    for (const Case& c : {Case{2, 44100, 16, 4, 176400}, Case{1, 8000, 8, 1, 8000},
                          Case{1, 8000, 16, 2, 16000}, Case{2, 48000, 24, 6, 288000}}) {
        WaveAudioIn wave;
        ASSERT_TRUE(wave.SetWaveFormat(c.channels, c.rate, c.bits));
        ASSERT_TRUE(wave.Open(microphone));
        WAVEFORMATEX format{};
        ASSERT_TRUE(wave.GetWaveFormat(&format));
        EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(format.nChannels, c.channels);
        EXPECT_EQ(format.nSamplesPerSec, c.rate);
        EXPECT_EQ(format.wBitsPerSample, c.bits);
        EXPECT_EQ(format.nBlockAlign, c.blockAlign);
        EXPECT_EQ(format.nAvgBytesPerSec, c.bytesPerSecond);
        EXPECT_EQ(format.cbSize, 0);
        EXPECT_TRUE(wave.Close());
    }
}

// On a closed device, Pause, Mute(true) and Close succeed but Mute(false) fails. A bad index or
// name must fail Open without leaving it open.
TEST_F(WaveAudioInTest, CallRulesOfAClosedDevice) {
    WaveAudioIn wave;
    WAVEFORMATEX format{};
    EXPECT_FALSE(wave.IsOpen());
    EXPECT_FALSE(wave.GetWaveFormat(&format));
    EXPECT_FALSE(wave.Start());
    EXPECT_FALSE(wave.Stop());
    EXPECT_TRUE(wave.Pause());
    EXPECT_TRUE(wave.Mute(true));
    EXPECT_FALSE(wave.Mute(false));
    EXPECT_TRUE(wave.Close());
    EXPECT_FALSE(wave.Open(DWORD(1000)));
    EXPECT_FALSE(wave.Open(std::string("no such microphone anywhere")));
    EXPECT_FALSE(wave.IsOpen());

    // Only a positive buffer size is accepted, and the size can change while the device is closed.
    EXPECT_EQ(wave.BufferSize(), WaveAudioIn::kBufferSize);
    EXPECT_FALSE(wave.SetBufferSize(0));
    EXPECT_FALSE(wave.SetBufferSize(-4096));
    EXPECT_TRUE(wave.SetBufferSize(4096));
    EXPECT_EQ(wave.BufferSize(), 4096);
}

TEST_F(WaveAudioInTest, FormatIsFixedWhileOpen) {
    const std::string microphone = addTestMicrophone(440, 0.5);
    // The arguments are channels, rate and bits.
    WaveAudioIn wave(2, 44100, 16);
    ASSERT_TRUE(wave.Open(DWORD(audioIndexOf(microphone))));
    // Open on an open device returns true and keeps the current device and format.
    EXPECT_TRUE(wave.Open(DWORD(0))) << "already open";
    EXPECT_FALSE(wave.SetWaveFormat(1, 8000, 8));
    WAVEFORMATEX other{};
    EXPECT_FALSE(wave.SetWaveFormat(other));
    WAVEFORMATEX format{};
    ASSERT_TRUE(wave.GetWaveFormat(&format));
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.nBlockAlign, 4);
    // The buffers are allocated when the input opens, so their size cannot change until Close.
    EXPECT_FALSE(wave.SetBufferSize(1000)) << "the buffers are made as the input opens";
    EXPECT_EQ(wave.BufferSize(), WaveAudioIn::kBufferSize);
    EXPECT_TRUE(wave.Close());
    EXPECT_TRUE(wave.SetWaveFormat(1, 8000, 8));

    WAVEFORMATEX copied{};
    copied.wFormatTag = WAVE_FORMAT_PCM;
    copied.nChannels = 1;
    copied.nSamplesPerSec = 16000;
    copied.wBitsPerSample = 16;
    copied.nBlockAlign = 2;
    copied.nAvgBytesPerSec = 32000;
    WaveAudioIn fromFormat(copied);
    ASSERT_TRUE(fromFormat.Open(microphone));
    ASSERT_TRUE(fromFormat.GetWaveFormat(&format));
    // A format passed in whole is handed back byte for byte, including the cbSize of 0 left by
    // value-initialising the struct.
    EXPECT_EQ(std::memcmp(&format, &copied, sizeof format), 0);
}

// True when |samples| follow one sine of angular step |omega|: s[n+1] + s[n-1] = 2 cos(omega)
// s[n], whatever the phase.
double worstSineError(const std::vector<std::int16_t>& samples, double omega) {
    double worst = 0;
    for (size_t n = 1; n + 1 < samples.size(); ++n) {
        const double predicted = 2 * std::cos(omega) * samples[n] - samples[n - 1];
        worst = std::max(worst, std::fabs(predicted - samples[n + 1]));
    }
    return worst;
}

TEST_F(WaveAudioInTest, BuffersOfExactlyTheBufferSizeCarryTheTestSine) {
    const std::string microphone = addTestMicrophone(500, 0.5);
    WaveAudioIn wave(1, 8000, 16);
    RecordingReceiver receiver;
    // Keeps the bytes of the first four buffers for the content checks below.
    receiver.keepFirst(4);
    wave.receiver = &receiver;
    ASSERT_TRUE(wave.Open(microphone));
    ASSERT_TRUE(wave.Start());
    // 3200 bytes are 0.2 s at 16000 bytes a second.
    ASSERT_TRUE(receiver.waitFor(4));
    EXPECT_TRUE(wave.Stop());
    const int afterStop = receiver.count();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(receiver.count(), afterStop) << "stopped buffers are not given back";

    for (long size : receiver.sizes()) {
        ASSERT_EQ(size, WaveAudioIn::kBufferSize);
    }
    EXPECT_EQ(receiver.lastType(), CB_TYPE_WAVE_DATA);
    // 2 * pi * 500 / 8000 = pi / 8 radians per sample.
    const double omega = 2 * M_PI * 500 / 8000;
    std::vector<std::int16_t> all;
    for (const auto& buffer : receiver.kept()) {
        const auto* samples = reinterpret_cast<const std::int16_t*>(buffer.data());
        all.insert(all.end(), samples, samples + buffer.size() / 2);
    }
    // Four buffers of 3200 bytes give 6400 samples of 2 bytes each.
    ASSERT_EQ(all.size(), 4u * 1600u);
    int peak = 0;
    for (std::int16_t s : all) {
        peak = std::max(peak, std::abs(int(s)));
    }
    // Full scale is 32767, so an amplitude of 0.5 peaks near 16383, within 400.
    EXPECT_NEAR(peak, 0.5 * 32767, 400);
    // Consecutive buffers join without a gap: the sine runs on across them.
    EXPECT_LT(worstSineError(all, omega), 8.0);

    // Started again after a stop, it records again.
    ASSERT_TRUE(wave.Start());
    // waitFor counts in total, so this waits for two buffers beyond the stop point.
    EXPECT_TRUE(receiver.waitFor(afterStop + 2));
    EXPECT_TRUE(wave.Close());
}

TEST_F(WaveAudioInTest, BuffersHaveTheSizeTheOwnerSet) {
    const std::string microphone = addTestMicrophone(500, 0.5);
    const double omega = 2 * M_PI * 500 / 8000;
    // A size that splits samples across buffers, the recorder's, and one larger than a read.
    for (int bufferSize : {1001, 4096, 6400}) {
        WaveAudioIn wave(1, 8000, 16);
        ASSERT_TRUE(wave.SetBufferSize(bufferSize));
        RecordingReceiver receiver;
        // At least three buffers, and about one second of audio for small sizes: 1001 gives 7,
        // while 4096 and 6400 give 3.
        const int buffers = std::max(3, 8000 / bufferSize);
        receiver.keepFirst(buffers);
        wave.receiver = &receiver;
        ASSERT_TRUE(wave.Open(microphone));
        ASSERT_TRUE(wave.Start());
        ASSERT_TRUE(receiver.waitFor(buffers)) << bufferSize;
        EXPECT_TRUE(wave.Close());

        for (long size : receiver.sizes())
            ASSERT_EQ(size, bufferSize);
        // Laid end to end the buffers carry the sine without a gap, even across split samples.
        std::vector<std::uint8_t> bytes;
        for (const auto& buffer : receiver.kept())
            bytes.insert(bytes.end(), buffer.begin(), buffer.end());
        ASSERT_EQ(bytes.size(), size_t(buffers) * size_t(bufferSize));
        std::vector<std::int16_t> samples(bytes.size() / 2);
        // The bytes are copied rather than cast, because the joined byte vector is read as 16-bit
        // samples.
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        EXPECT_LT(worstSineError(samples, omega), 8.0) << bufferSize;
    }
}

TEST_F(WaveAudioInTest, PauseAndMuteHoldBackBuffers) {
    const std::string microphone = addTestMicrophone(440, 0.5);
    WaveAudioIn wave(1, 16000, 16);
    RecordingReceiver receiver;
    wave.receiver = &receiver;
    ASSERT_TRUE(wave.Open(microphone));
    ASSERT_TRUE(wave.Start());
    ASSERT_TRUE(receiver.waitFor(1));
    // While muted, no buffer reaches the receiver, and Mute(false) resumes delivery without
    // another Start.
    ASSERT_TRUE(wave.Mute(true));
    const int muted = receiver.count();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(receiver.count(), muted);
    ASSERT_TRUE(wave.Mute(false));
    EXPECT_TRUE(receiver.waitFor(muted + 2));
    // After Pause, nothing more is delivered, and Close still succeeds from the paused state.
    ASSERT_TRUE(wave.Pause());
    const int paused = receiver.count();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(receiver.count(), paused);
    EXPECT_TRUE(wave.Close());
    EXPECT_FALSE(wave.IsOpen());
}

TEST_F(WaveAudioInTest, WithoutAReceiverBuffersKeepCirculating) {
    const std::string microphone = addTestMicrophone(440, 0.5);
    // No receiver is set, so filled buffers must still be requeued or the ring would run dry and
    // never deliver again.
    WaveAudioIn wave(1, 16000, 16);
    ASSERT_TRUE(wave.Open(microphone));
    ASSERT_TRUE(wave.Start());
    std::this_thread::sleep_for(500ms);
    // Attached and detached while recording, as the class allows.
    RecordingReceiver receiver;
    // The recording thread reads the field while this thread writes it, so the writes go through
    // atomic_ref with release ordering.
    std::atomic_ref<ISimplyCallBack*>(wave.receiver).store(&receiver, std::memory_order_release);
    EXPECT_TRUE(receiver.waitFor(2)) << "the ring was still turning";
    std::atomic_ref<ISimplyCallBack*>(wave.receiver).store(nullptr, std::memory_order_release);
    EXPECT_TRUE(wave.Close());
}

TEST_F(WaveAudioInTest, WaveMapperOpensTheDefaultInput) {
    addTestMicrophone(440, 0.5);
    WaveAudioIn wave(1, 8000, 16);
    RecordingReceiver receiver;
    wave.receiver = &receiver;
    // WAVE_MAPPER picks the default input, which may not be the test microphone, so failing to
    // open skips the test rather than failing it.
    if (!wave.Open(WAVE_MAPPER)) {
        GTEST_SKIP() << "no default audio input";
    }
    ASSERT_TRUE(wave.Start());
    EXPECT_TRUE(receiver.waitFor(1));
    EXPECT_TRUE(wave.Close());
    for (long size : receiver.sizes()) {
        EXPECT_EQ(size, WaveAudioIn::kBufferSize);
    }
}

}  // namespace
