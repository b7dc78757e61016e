// Media file playback: the CPU seconds a second of playback costs when StreamCapture plays a
// 1280 x 720 H.264 + AAC file and delivers 640 x 480 canvas frames, side by side with
// gst-launch-1.0 playbin playing the same file into clock-synced fake video and audio sinks;
// and a memcpy of the canvas for the ratio table.
#include <glib.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CRenderFile.h"
#include "ISimplyCallBack.h"
#include "ProgramFolder.h"
#include "RatioReporter.h"
#include "WideString.h"
#include "mediapump/StreamCapture.h"

extern char** environ;

namespace {

constexpr int kCanvasBytes = 640 * 480 * 4;
constexpr int kSeconds = 8;

// The 1280 x 720 file, made once per run in a private temporary folder.
const std::string& benchFile() {
    static const std::string path = [] {
        char folder[] = "/tmp/ternbox-playbench-XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            return std::string();
        }
        const std::string file = std::string(folder) + "/wide-720p.mp4";
        const std::string command =
            "ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=1280x720:rate=25 -f lavfi -i "
            "sine=frequency=440:sample_rate=44100 -t " +
            std::to_string(kSeconds) +
            " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest " + file;
        return std::system(command.c_str()) == 0 ? file : std::string();
    }();
    return path;
}

void removeBenchFile() {
    if (!benchFile().empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(benchFile()).parent_path(), ignored);
    }
}

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

class EndReceiver : public ISimplyCallBack {
public:
    void OnSimplyCallBack(int type, unsigned char*, long) override {
        if (type == CB_TYPE_FRAME) {
            ++frames;
        } else if (type == CB_TYPE_PLAY_END || type == CB_TYPE_FILE_DROPPED) {
            ended = true;
        }
    }
    std::atomic<int> frames{0};
    std::atomic<bool> ended{false};
};

// One iteration: the whole file; reported as CPU seconds per second of playback.
void BM_StreamCapture720pTo640x480(benchmark::State& state) {
    if (benchFile().empty()) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    StreamCapture::SetFilterDescXml(
        wideFromUtf8((programFolder() / "filters.xml").string()).c_str());
    // The audio output is probed once per process; that start-up cost stays out of the figure.
    CRenderFile::hasAudioOutput();
    double cpu = 0;
    double wall = 0;
    int frames = 0;
    for (auto _ : state) {
        EndReceiver receiver;
        StreamCapture capture;
        capture.Advise(640, 480, &receiver);
        capture.SetPlayMode(1);
        capture.AddFile(wideFromUtf8(benchFile()).c_str());
        const double cpuStart = processSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        capture.Start();
        const auto deadline = wallStart + std::chrono::seconds(kSeconds * 4);
        while (!receiver.ended && std::chrono::steady_clock::now() < deadline) {
            g_main_context_iteration(nullptr, TRUE);
        }
        capture.Stop();
        cpu += processSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        frames += receiver.frames;
    }
    state.counters["cpu_s_per_s"] = cpu / wall;
    state.counters["frames_per_s"] = frames / wall;
}
BENCHMARK(BM_StreamCapture720pTo640x480)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same file through playbin in its own process, timed by the child's resource usage.
void BM_PlaybinFakeSinks720p(benchmark::State& state) {
    if (benchFile().empty()) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    const std::string uri = "uri=file://" + benchFile();
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        std::vector<std::string> args = {"gst-launch-1.0",
                                         "-q",
                                         "playbin",
                                         uri,
                                         "video-sink=fakesink sync=true",
                                         "audio-sink=fakesink sync=true"};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const auto wallStart = std::chrono::steady_clock::now();
        pid_t child = 0;
        if (posix_spawnp(&child, "gst-launch-1.0", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("gst-launch-1.0 did not start");
            return;
        }
        int status = 0;
        rusage usage{};
        while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        cpu += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    state.counters["cpu_s_per_s"] = cpu / wall;
}
BENCHMARK(BM_PlaybinFakeSinks720p)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const int result = runWithRatios(argc, argv, kCanvasBytes);
    removeBenchFile();
    return result;
}
