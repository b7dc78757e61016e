// The recorder's hot paths against a memcpy of one 24-bit 640 x 480 frame: the colour
// conversion, the conversion and encoding of one frame, the AAC encoding of one 4096-byte
// chunk, and a whole recorder fed one second of media (its time is the process's CPU time per
// second of media, all threads included). The recorder's AAC encoding of thirty seconds of sound
// beside GStreamer's avenc_aac at the same rate, as CPU seconds per second of sound.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AacLibrary.h"
#include "FlvCreator.h"
#include "RatioReporter.h"
#include "Rgb24ToYuv.h"

extern char** environ;

namespace {

constexpr int Width = 640;
constexpr int Height = 480;
constexpr int FrameBytes = Width * Height * 3;
constexpr int Fps = 15;
constexpr int ChunkBytes = 4096;
constexpr int SampleRate = 44100;
// One second of 44.1 kHz stereo in 4096-byte chunks (43.07).
constexpr int ChunksPerSecond = 43;

// A moving picture: a gradient sliding sideways under a few hard-edged bars, different for
// every frame, as a camera picture keeps the encoder busy.
std::vector<std::vector<std::uint8_t>> movingFrames(int count) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (int n = 0; n < count; ++n) {
        std::vector<std::uint8_t> f(FrameBytes);
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                std::uint8_t* p = &f[(size_t(y) * Width + x) * 3];
                const int shifted = x + 4 * n;
                const bool bar = ((shifted / 40) % 4) == 0;
                p[0] = std::uint8_t(bar ? 230 : (shifted + y) & 0xFF);
                p[1] = std::uint8_t(bar ? 40 : (y * 2 + n) & 0xFF);
                p[2] = std::uint8_t(bar ? 60 : (shifted * 3 - y) & 0xFF);
            }
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

std::vector<std::uint8_t> sineChunk(std::int64_t firstSample) {
    std::vector<std::uint8_t> chunk(ChunkBytes);
    for (int i = 0; i < ChunkBytes / 4; ++i) {
        const auto s = std::int16_t(
            std::lround(9000 * std::sin(2 * M_PI * 523.25 * double(firstSample + i) / SampleRate)));
        for (int c = 0; c < 2; ++c)
            std::memcpy(&chunk[size_t(4 * i + 2 * c)], &s, 2);
    }
    return chunk;
}

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BM_Rgb24ToYuv(benchmark::State& state) {
    const auto frames = movingFrames(1);
    Rgb24ToYuv converter(Width, Height);
    for (auto _ : state) {
        converter.process(frames[0].data(), FrameBytes);
        benchmark::DoNotOptimize(converter.output());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * FrameBytes);
}
BENCHMARK(BM_Rgb24ToYuv);

// Conversion and H.264 encoding of one frame; no file is attached, so nothing is written.
void BM_EncodeFrame(benchmark::State& state) {
    const auto frames = movingFrames(Fps);
    FlvCreator creator;
    if (!creator.addVideoChannel(Width, Height, Fps)) {
        state.SkipWithError("the encoder cannot be opened");
        return;
    }
    size_t n = 0;
    for (auto _ : state) {
        creator.encodeVideoFrame(frames[n].data(), FrameBytes);
        n = (n + 1) % frames.size();
    }
    creator.stop();
}
BENCHMARK(BM_EncodeFrame)->Unit(benchmark::kMicrosecond);

// The recorder's encoder and one second of a tone in 4096-byte chunks; the slot is released by
// the caller.
AacLibrary::Slot* encoderWithTone(benchmark::State& state,
                                  std::vector<std::vector<std::uint8_t>>& chunks) {
    AacLibrary::Slot* slot = AacLibrary::load(SampleRate, 2);
    if (!slot) {
        state.SkipWithError("no encoder library beside the program");
        return nullptr;
    }
    for (int k = 0; k < ChunksPerSecond; ++k)
        chunks.push_back(sineChunk(std::int64_t(k) * 1024));
    return slot;
}

void BM_AacChunk(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> chunks;
    AacLibrary::Slot* slot = encoderWithTone(state, chunks);
    if (!slot)
        return;
    size_t k = 0;
    for (auto _ : state) {
        const int n = slot->processFn(slot->encoder, chunks[k].data(), ChunkBytes,
                                      slot->outBuffer.get(), slot->outCapacity);
        benchmark::DoNotOptimize(n);
        k = (k + 1) % chunks.size();
    }
    AacLibrary::release(slot);
}
BENCHMARK(BM_AacChunk)->Unit(benchmark::kMicrosecond);

// Thirty seconds of stereo 44.1 kHz sound, in 1024-sample chunks.
constexpr int SoundSeconds = 30;
constexpr int SoundChunks = SoundSeconds * SampleRate / 1024;

// The recorder's encoder (48 kbit/s a channel): CPU seconds per second of sound.
void BM_AacSoundSecond(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> chunks;
    AacLibrary::Slot* slot = encoderWithTone(state, chunks);
    if (!slot)
        return;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        for (int k = 0; k < SoundChunks; ++k)
            benchmark::DoNotOptimize(
                slot->processFn(slot->encoder, chunks[size_t(k) % chunks.size()].data(), ChunkBytes,
                                slot->outBuffer.get(), slot->outCapacity));
        state.SetIterationTime((processCpuSeconds() - start) / SoundSeconds);
    }
    AacLibrary::release(slot);
}
BENCHMARK(BM_AacSoundSecond)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// CPU seconds of a gst-launch-1.0 run over its whole life, from wait4; negative on failure.
double gstLaunchCpu(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// GStreamer's avenc_aac at the recorder's rate (96 kbit/s for the two channels) on the same
// amount of a test tone, less the same pipeline without the encoder (start-up, the tone).
void BM_AvencAacSoundSecond(benchmark::State& state) {
    auto pipeline = [](bool encode) {
        std::vector<std::string> args = {
            "gst-launch-1.0",
            "-q",
            "audiotestsrc",
            "freq=523.25",
            "samplesperbuffer=1024",
            "num-buffers=" + std::to_string(SoundChunks),
            "!",
            "audio/x-raw,format=S16LE,rate=44100,channels=2,layout=interleaved",
            "!",
            "audioconvert"};
        if (encode)
            args.insert(args.end(), {"!", "avenc_aac", "bitrate=96000"});
        args.insert(args.end(), {"!", "fakesink"});
        return args;
    };
    for (auto _ : state) {
        const double bare = gstLaunchCpu(pipeline(false));
        const double encoding = gstLaunchCpu(pipeline(true));
        if (bare < 0 || encoding < 0) {
            state.SkipWithError("gst-launch-1.0 with avenc_aac failed");
            break;
        }
        state.SetIterationTime(std::max(0.0, encoding - bare) / SoundSeconds);
    }
}
BENCHMARK(BM_AvencAacSoundSecond)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A whole recorder into a file: each iteration is one second of media, timed in CPU seconds
// of the whole process (the caller's thread and the audio worker).
void BM_RecorderSecond(benchmark::State& state) {
    const auto frames = movingFrames(Fps);
    std::vector<std::vector<std::uint8_t>> chunks;
    for (int k = 0; k < ChunksPerSecond; ++k)
        chunks.push_back(sineChunk(std::int64_t(k) * 1024));
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("ternbox-bench-" + std::to_string(::getpid()) + ".flv"))
                                 .string();
    FlvCreator creator;
    if (!creator.addVideoChannel(Width, Height, Fps) ||
        !creator.addAudioChannel(SampleRate, 2, 16) || !creator.initChannels(path)) {
        state.SkipWithError("the recorder cannot be set up");
        return;
    }
    for (auto _ : state) {
        const double start = processCpuSeconds();
        int chunk = 0;
        for (int i = 0; i < Fps; ++i) {
            creator.encodeVideoFrame(frames[size_t(i)].data(), FrameBytes);
            for (; chunk < (i + 1) * ChunksPerSecond / Fps; ++chunk)
                creator.queueAudio(chunks[size_t(chunk)].data(), ChunkBytes);
        }
        while (creator.queuedAudioChunks() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state.SetIterationTime(processCpuSeconds() - start);
    }
    creator.stop();
    std::filesystem::remove(path);
}
BENCHMARK(BM_RecorderSecond)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    return runWithRatios(argc, argv, FrameBytes);
}
