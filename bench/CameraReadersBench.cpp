// The cameras other programs read, at the program's 15 frames a second: how long a frame takes
// from a camera to each reader, and how much CPU each output adds.
//
// A stand-in camera paints its frame number into its picture (16 black or white cells along
// the top) 15 times a second and notes when each frame was made; the pump takes it like any
// camera. Readers decode the number from what they receive and note the arrival:
//   channel   the shared-memory channel, read as ternbox-vcamread reads it
//   pipewire  a PipeWire client taking YUY2 from the node (daemons of the benchmark's own)
//   element   ternboxsrc in a GStreamer pipeline ending in an appsink
// Latency runs report the median as their time, with median_ms and p99_ms as counters.
//
// Cpu runs report CPU seconds per second of wall time added by one output over a pump with none:
// pump_cpu counts the pump's thread alone (what the output costs the tick), process_cpu the
// whole process (the output's own threads too). The PipeWire node is measured with a
// gst-launch-1.0 client reading YUY2 from it; the v4l2loopback writer with a device node that
// discards. Other work on the machine moves these figures by about a millisecond a second.
//
// The browser runs add a recording and headless Chromium reading the node (see
// BM_RecordingWithBrowser).
//
// The conversion runs give each camera format's conversion of one canvas beside a memcpy of it.
// TERNBOX_READERS_BENCH_SECONDS sets the measured time of each latency and cpu run (default 10).
#include <fcntl.h>
#include <linux/videodev2.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <spa/param/video/format-utils.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BrowserCameraCheck.h"
#include "CameraTestSupport.h"
#include "FlvRecordOutput.h"
#include "FrameConvert.h"
#include "FramePump.h"
#include "PipeWireCameraOutput.h"
#include "PipeWireClient.h"
#include "PipeWireSession.h"
#include "RatioReporter.h"
#include "V4L2LoopbackOutput.h"
#include "VCamOutput.h"
#include "VCamReader.h"
#include "VideoSource.h"
#include "flvrecord/RecorderHelper.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Width = 640;
constexpr int Height = 480;
constexpr int Fps = 15;
constexpr std::size_t CanvasBytes = std::size_t(Width) * Height * 4;
constexpr int Bits = 16;
constexpr int CellWidth = Width / Bits;
constexpr int CellHeight = 40;
constexpr std::size_t MaxFrames = 1 << Bits;

double measureSeconds() {
    const char* value = std::getenv("TERNBOX_READERS_BENCH_SECONDS");
    const double seconds = value != nullptr ? std::atof(value) : 0;
    return seconds > 0 ? seconds : 10.0;
}

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// A camera that paints its frame number into its picture, 15 frames a second on its own
// thread, and notes when each frame was made.
class NumberedCamera : public VideoSource {
public:
    NumberedCamera() : VideoSource(TypeCamera), canvas_(CanvasBytes, 0x80), made_(MaxFrames) {
        resize(Width, Height);
    }
    ~NumberedCamera() override { stop(); }

    // The pump starts its active source itself; a second start changes nothing.
    int start() override {
        if (running_.exchange(true))
            return 0;
        thread_ = std::thread([this] { run(); });
        return 0;
    }
    void stop() override {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    bool isRunning() override { return running_; }

    // When frame |number| was made, 0 if it was not.
    std::int64_t madeAt(std::uint32_t number) const { return made_[number % MaxFrames].load(); }

private:
    void run() {
        auto next = Clock::now();
        for (std::uint32_t number = 1; running_; ++number) {
            paint(number);
            made_[number % MaxFrames] = nowNs();
            setFrame(canvas_.data(), int(canvas_.size()));
            next += std::chrono::nanoseconds(1000000000 / Fps);
            std::this_thread::sleep_until(next);
        }
    }

    void paint(std::uint32_t number) {
        for (int y = 0; y < CellHeight; ++y) {
            // Bottom-up canvas: upright row y is canvas row Height - 1 - y.
            std::uint8_t* row = canvas_.data() + std::size_t(Height - 1 - y) * Width * 4;
            for (int bit = 0; bit < Bits; ++bit) {
                const std::uint8_t value = (number >> bit) & 1 ? 0xff : 0x00;
                std::memset(row + bit * CellWidth * 4, value, CellWidth * 4);
            }
        }
    }

    std::vector<std::uint8_t> canvas_;
    std::vector<std::atomic<std::int64_t>> made_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// Reads the number from the cells; |brightness(x, y)| gives 0..255 at an upright pixel.
template <typename Brightness>
std::uint32_t decodeNumber(Brightness brightness) {
    std::uint32_t number = 0;
    for (int bit = 0; bit < Bits; ++bit) {
        if (brightness(bit * CellWidth + CellWidth / 2, CellHeight / 2) > 128)
            number |= 1u << bit;
    }
    return number;
}

// Latencies of the frames one reader saw, each frame counted at its first arrival.
class Arrivals {
public:
    explicit Arrivals(const NumberedCamera& camera) : camera_(camera) {}

    void arrived(std::uint32_t number) {
        const std::int64_t now = nowNs();
        std::lock_guard lock(lock_);
        if (number == 0 || number == last_)
            return;
        last_ = number;
        const std::int64_t made = camera_.madeAt(number);
        if (made > 0 && measuring_)
            latenciesMs_.push_back(double(now - made) / 1e6);
    }
    void startMeasuring() {
        std::lock_guard lock(lock_);
        measuring_ = true;
        latenciesMs_.clear();
    }
    std::vector<double> latencies() {
        std::lock_guard lock(lock_);
        std::vector<double> sorted = latenciesMs_;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

private:
    const NumberedCamera& camera_;
    std::mutex lock_;
    std::uint32_t last_ = 0;
    bool measuring_ = false;
    std::vector<double> latenciesMs_;
};

// A pump at 15 frames a second over the numbered camera.
struct Studio {
    Studio() : pump(Fps, false) {
        pump.setActiveSource(&camera, false);
        pump.addOutput(&channel);
    }
    ~Studio() {
        pump.stop();
        pump.removeOutput(&channel);
        pump.removeSource(&camera, false);
    }
    NumberedCamera camera;
    VCamOutput channel;
    FramePump pump;
};

// Reads the channel the way the command-line reader does: header polls, then the frame.
class ChannelReader {
public:
    explicit ChannelReader(Arrivals& arrivals) : arrivals_(arrivals) {
        thread_ = std::thread([this] { run(); });
    }
    ~ChannelReader() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        VCamReader reader;
        VCamHeader header{};
        std::vector<std::uint8_t> picture;
        std::uint32_t last = 0;
        while (!stop_) {
            if (!reader.isOpen() && reader.open() != VCamReader::OpenResult::Opened) {
                std::this_thread::sleep_for(20ms);
                continue;
            }
            if (reader.readHeader(header, 200) == VCamReader::ReadResult::Read &&
                header.frameNumber != last &&
                reader.readFrame(header, picture, 200) == VCamReader::ReadResult::Read &&
                picture.size() >= std::size_t(Width) * Height * 3) {
                last = header.frameNumber;
                arrivals_.arrived(decodeNumber([&](int x, int y) {
                    return picture[std::size_t(Height - 1 - y) * Width * 3 + std::size_t(x) * 3 +
                                   1];
                }));
            }
            std::this_thread::sleep_for(3ms);
        }
    }

    Arrivals& arrivals_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ternboxsrc in a pipeline of this process, ending in an appsink read by a thread.
class ElementReader {
public:
    explicit ElementReader(Arrivals& arrivals) : arrivals_(arrivals) {
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(
            "ternboxsrc ! appsink name=sink sync=false max-buffers=2 drop=true", &error);
        if (pipeline_ == nullptr) {
            g_clear_error(&error);
            return;
        }
        sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        thread_ = std::thread([this] { run(); });
    }
    ~ElementReader() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (pipeline_ != nullptr) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(sink_);
            gst_object_unref(pipeline_);
        }
    }
    bool running() const { return pipeline_ != nullptr; }

private:
    void run() {
        while (!stop_) {
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), GST_SECOND / 10);
            if (sample == nullptr)
                continue;
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                if (map.size >= std::size_t(Width) * Height * 3)
                    arrivals_.arrived(decodeNumber([&](int x, int y) {
                        return map.data[std::size_t(y) * Width * 3 + std::size_t(x) * 3 + 1];
                    }));
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
    }

    Arrivals& arrivals_;
    GstElement* pipeline_ = nullptr;
    GstElement* sink_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

PipeWireSession& session() {
    static PipeWireSession session;
    return session;
}

void reportLatency(benchmark::State& state, Arrivals& arrivals) {
    std::this_thread::sleep_for(2s);  // the reader settles
    arrivals.startMeasuring();
    std::this_thread::sleep_for(std::chrono::duration<double>(measureSeconds()));
    const std::vector<double> latencies = arrivals.latencies();
    if (latencies.size() < 10) {
        state.SkipWithError("the reader received too few frames");
        return;
    }
    const double median = latencies[latencies.size() / 2];
    const double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    state.SetIterationTime(median / 1000);
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    state.counters["frames"] = double(latencies.size());
}

void BM_Latency_Channel(benchmark::State& state) {
    for (auto _ : state) {
        Studio studio;
        Arrivals arrivals(studio.camera);
        studio.camera.start();
        studio.pump.start();
        ChannelReader reader(arrivals);
        reportLatency(state, arrivals);
    }
}
BENCHMARK(BM_Latency_Channel)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Latency_PipeWire(benchmark::State& state) {
    if (!session().ok()) {
        state.SkipWithError(("no PipeWire session: " + session().error()).c_str());
        return;
    }
    for (auto _ : state) {
        Studio studio;
        PipeWireCameraOutput node;
        studio.pump.addOutput(&node);
        Arrivals arrivals(studio.camera);
        studio.camera.start();
        studio.pump.start();
        if (session().nodeProperties(PipeWireCameraOutput::NodeName, 20000).empty()) {
            state.SkipWithError("the node did not appear");
            break;
        }
        PipeWireClient reader(
            SPA_VIDEO_FORMAT_YUY2, [&](const std::uint8_t* data, std::uint32_t size, int stride) {
                if (size < std::uint32_t(Width * Height * 2))
                    return;
                const std::size_t rowBytes = stride > 0 ? std::size_t(stride) : Width * 2;
                arrivals.arrived(decodeNumber([&](int x, int y) {
                    return data[std::size_t(y) * rowBytes + std::size_t(x) * 2];
                }));
            });
        reportLatency(state, arrivals);
        studio.pump.stop();
        studio.pump.removeOutput(&node);
    }
}
BENCHMARK(BM_Latency_PipeWire)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Latency_Element(benchmark::State& state) {
    for (auto _ : state) {
        Studio studio;
        Arrivals arrivals(studio.camera);
        studio.camera.start();
        studio.pump.start();
        ElementReader reader(arrivals);
        if (!reader.running()) {
            state.SkipWithError("ternboxsrc cannot be made (GST_PLUGIN_PATH)");
            break;
        }
        reportLatency(state, arrivals);
    }
}
BENCHMARK(BM_Latency_Element)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Notes the pump's thread at its first frame, so that its CPU clock can be read from outside.
class PumpThreadProbe : public VideoOutput {
public:
    void onFrame32(const std::uint8_t*, int, int, int) override {
        std::call_once(once_, [this] {
            clockid_t clock;
            if (pthread_getcpuclockid(pthread_self(), &clock) == 0)
                clock_ = clock;
            ready_ = true;
        });
    }
    bool ready() const { return ready_; }
    double seconds() const {
        timespec t{};
        clock_gettime(clock_, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }

private:
    std::once_flag once_;
    clockid_t clock_{};
    std::atomic<bool> ready_{false};
};

double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A device node labelled TernBox that takes every write and keeps nothing.
class DiscardingDevice : public V4L2DeviceIo {
public:
    int open(const char* path, int) override {
        return std::strcmp(path, "/bench/video0") == 0 ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                                       : -1;
    }
    int ioctl(int, unsigned long request, void* argument) override {
        if (request == VIDIOC_QUERYCAP) {
            auto* caps = static_cast<v4l2_capability*>(argument);
            std::memset(caps, 0, sizeof *caps);
            std::strcpy(reinterpret_cast<char*>(caps->card), V4L2LoopbackOutput::CardLabel);
            caps->capabilities = V4L2_CAP_VIDEO_OUTPUT;
        }
        return 0;
    }
    ssize_t write(int fd, const void* data, std::size_t bytes) override {
        return ::write(fd, data, bytes);
    }
    int close(int fd) override { return ::close(fd); }
};

enum class Output { None, Channel, PipeWire, Loopback };

// CPU seconds per second of the pump's thread and of the process with |output| attached.
// |delivered|: frames the output handed on while measured (the node's and the device's own
// counts; the pump's ticks for the channel).
void measureCpu(Output output, double& pumpCpu, double& processCpu, double& delivered) {
    NumberedCamera camera;
    FramePump pump(Fps, false);
    PumpThreadProbe probe;
    pump.setActiveSource(&camera, false);
    pump.addOutput(&probe);
    std::unique_ptr<VideoOutput> attached;
    std::unique_ptr<ChildProcess> client;
    DiscardingDevice device;
    switch (output) {
        case Output::None:
            break;
        case Output::Channel:
            attached = std::make_unique<VCamOutput>();
            break;
        case Output::PipeWire:
            attached = std::make_unique<PipeWireCameraOutput>();
            break;
        case Output::Loopback:
            attached = std::make_unique<V4L2LoopbackOutput>(device, "/bench");
            break;
    }
    if (attached)
        pump.addOutput(attached.get());
    camera.start();
    pump.start();
    if (output == Output::PipeWire) {
        session().nodeProperties(PipeWireCameraOutput::NodeName, 20000);
        client = cameratest::start(
            "gst-launch-1.0",
            {"-q", "pipewiresrc", std::string("target-object=") + PipeWireCameraOutput::NodeName,
             "!", "video/x-raw,format=YUY2", "!", "fakesink"});
    }
    std::this_thread::sleep_for(2s);
    while (!probe.ready())
        std::this_thread::sleep_for(10ms);
    auto handedOn = [&]() -> double {
        if (output == Output::PipeWire)
            return double(static_cast<PipeWireCameraOutput*>(attached.get())->stats().framesSent);
        if (output == Output::Loopback)
            return double(static_cast<V4L2LoopbackOutput*>(attached.get())->stats().framesWritten);
        return double(pump.tickStats().ticks);
    };
    const double handedOnStart = handedOn();
    const double pumpStart = probe.seconds();
    const double processStart = processSeconds();
    const auto wallStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(measureSeconds()));
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    pumpCpu = (probe.seconds() - pumpStart) / wall;
    processCpu = (processSeconds() - processStart) / wall;
    delivered = handedOn() - handedOnStart;
    client.reset();
    pump.stop();
    if (attached)
        pump.removeOutput(attached.get());
    pump.removeOutput(&probe);
    pump.removeSource(&camera, false);
}

void BM_AddedCpu(benchmark::State& state) {
    const auto output = Output(state.range(0));
    if (output == Output::PipeWire && !session().ok()) {
        state.SkipWithError(("no PipeWire session: " + session().error()).c_str());
        return;
    }
    for (auto _ : state) {
        double basePump = 0, baseProcess = 0, pumpCpu = 0, processCpu = 0, ignored = 0,
               delivered = 0;
        measureCpu(Output::None, basePump, baseProcess, ignored);
        measureCpu(output, pumpCpu, processCpu, delivered);
        state.SetIterationTime(std::max(0.0, processCpu - baseProcess));
        state.counters["pump_cpu"] = pumpCpu - basePump;
        state.counters["process_cpu"] = processCpu - baseProcess;
        state.counters["frames"] = delivered;
    }
}
BENCHMARK(BM_AddedCpu)
    ->ArgName("output")
    ->Arg(int(Output::Channel))
    ->Arg(int(Output::PipeWire))
    ->Arg(int(Output::Loopback))
    ->UseManualTime()
    ->Iterations(1);

// The recorder as it was fed before the tick shared its conversions: the 24-bit picture, which
// the recorder converts to I420 itself.
class OwnConversionRecording : public VideoOutput {
public:
    explicit OwnConversionRecording(const std::wstring& path) {
        channel_ = recorder_.AddVideoChannelRgb24(Width, Height, Fps);
        recorder_.InitChannels(path.c_str());
    }
    void onFrame24(const std::uint8_t* data, int bytes, int, int) override {
        recorder_.InputChannelData(channel_, reinterpret_cast<const char*>(data), bytes);
    }

private:
    RecorderHelper recorder_;
    int channel_ = -1;
};

// What a browser meeting costs the studio: the numbered camera, the channel, a recording and the
// PipeWire node, with or without headless Chromium reading the node through the portal for the
// measured time. shared=1 records the tick's I420 picture, which the node takes too; shared=0
// lets the recorder convert its own, as before. Reports the process's CPU seconds a second and
// the frame rate the page counted.
void BM_RecordingWithBrowser(benchmark::State& state) {
    const bool browser = state.range(0) != 0;
    const bool shared = state.range(1) != 0;
    if (!session().ok()) {
        state.SkipWithError(("no PipeWire session: " + session().error()).c_str());
        return;
    }
    static std::unique_ptr<ChildProcess> xvfb;
    static bool portal = false;
    if (browser && !portal) {
        xvfb = cameratest::start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp"});
        const auto display = xvfb->readLine(20s);
        portal = display && session().startPortal(":" + *display);
    }
    if (browser && !portal) {
        state.SkipWithError(("no portal: " + session().error()).c_str());
        return;
    }
    for (auto _ : state) {
        TempDir scratch;
        NumberedCamera camera;
        FramePump pump(Fps, false);
        VCamOutput channel;
        PipeWireCameraOutput node;
        const std::string file = scratch.file("take.flv");
        const std::wstring path(file.begin(), file.end());
        std::unique_ptr<VideoOutput> recording;
        if (shared) {
            auto output =
                std::make_unique<FlvRecordOutput>(path.c_str(), Fps, FlvRecordOutput::RecordVideo);
            output->start();
            recording = std::move(output);
        } else {
            recording = std::make_unique<OwnConversionRecording>(path);
        }
        pump.setActiveSource(&camera, false);
        for (VideoOutput* output : {static_cast<VideoOutput*>(&channel),
                                    static_cast<VideoOutput*>(&node), recording.get()})
            pump.addOutput(output);
        camera.start();
        pump.start();
        session().nodeProperties(PipeWireCameraOutput::NodeName, 20000);
        std::this_thread::sleep_for(1s);
        const double seconds = measureSeconds();
        const double processStart = processSeconds();
        const auto wallStart = Clock::now();
        double fps = 0;
        if (browser) {
            const auto check = cameratest::checkCamera(
                cameratest::Browser::Chromium, scratch.file("profile"),
                "seconds=" + std::to_string(int(seconds)), int(seconds * 1000) + 60000);
            if (check.result != "ok")
                state.SkipWithError(("the page did not finish: " + check.result).c_str());
            fps = check.fps;
        } else {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        }
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
        const double cpu = (processSeconds() - processStart) / wall;
        const auto ticks = pump.tickStats();
        pump.stop();
        for (VideoOutput* output : {static_cast<VideoOutput*>(&channel),
                                    static_cast<VideoOutput*>(&node), recording.get()})
            pump.removeOutput(output);
        pump.removeSource(&camera, false);
        state.SetIterationTime(cpu);
        state.counters["process_cpu"] = cpu;
        state.counters["browser_fps"] = fps;
        state.counters["node_frames"] = double(node.stats().framesSent);
        state.counters["conversions_per_tick"] =
            ticks.ticks > 0 ? double(ticks.layoutConversions) / double(ticks.ticks) : 0;
    }
}
BENCHMARK(BM_RecordingWithBrowser)
    ->ArgNames({"browser", "shared"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseManualTime()
    ->Iterations(1);

std::vector<std::uint8_t> patternedCanvas() {
    std::vector<std::uint8_t> canvas(CanvasBytes);
    for (std::size_t i = 0; i < canvas.size(); ++i)
        canvas[i] = std::uint8_t(i * 7 + i / 2560);
    return canvas;
}

template <void (*Convert)(const std::uint8_t*, int, int, std::uint8_t*)>
void BM_Convert(benchmark::State& state) {
    const auto src = patternedCanvas();
    std::vector<std::uint8_t> dst(CanvasBytes);
    for (auto _ : state) {
        Convert(src.data(), Width, Height, dst.data());
        benchmark::ClobberMemory();
    }
}
// The conversions by the fastest code this processor runs, and by the plain loops.
template <ConvertPath Path>
void toYuy2(const std::uint8_t* src, int width, int height, std::uint8_t* dst) {
    convertBgraToYuy2(src, width, height, dst, Path);
}
template <ConvertPath Path>
void toI420(const std::uint8_t* src, int width, int height, std::uint8_t* dst) {
    convertBgraToI420(src, width, height, dst, Path);
}
template <ConvertPath Path>
void toNv12(const std::uint8_t* src, int width, int height, std::uint8_t* dst) {
    convertBgraToNv12(src, width, height, dst, Path);
}

BENCHMARK(BM_Convert<toYuy2<ConvertPath::Best>>)->Name("BM_ConvertYuy2");
BENCHMARK(BM_Convert<toYuy2<ConvertPath::Plain>>)->Name("BM_ConvertYuy2_Plain");
BENCHMARK(BM_Convert<toI420<ConvertPath::Best>>)->Name("BM_ConvertI420");
BENCHMARK(BM_Convert<toI420<ConvertPath::Plain>>)->Name("BM_ConvertI420_Plain");
BENCHMARK(BM_Convert<toNv12<ConvertPath::Best>>)->Name("BM_ConvertNv12");
BENCHMARK(BM_Convert<flipBgraRows>)->Name("BM_FlipBgrx");

}  // namespace

int main(int argc, char** argv) {
    // A channel of its own, so that a running TernBox is neither disturbed nor measured.
    const std::string suffix = "_readers_bench" + std::to_string(getpid());
    setenv("TERNBOX_VCAM_SUFFIX", suffix.c_str(), 1);
    setenv("GST_PLUGIN_PATH", TERNBOX_GST_PLUGIN_DIR, 1);
    gst_init(nullptr, nullptr);
    return runWithRatios(argc, argv, CanvasBytes);
}
