// The whole pipeline at the program's 15 frames a second, as the user runs it with everything
// switched on: a test camera with the face stretch, skin look 2, a GIF pendant, a scrolling
// caption, the picture-in-picture of a second test camera, the virtual-camera channel, the
// preview and a recording with the test microphone's sound. Measured as CPU seconds per wall
// second of this process over a fixed wall time, side by side with an equivalent gst-launch-1.0
// pipeline run as a child for the same wall time.
//
// Each of the three (the whole studio, the studio with only the pieces the GStreamer pipeline
// has too, and the GStreamer pipeline) runs five times, one after the other in turn, so that a
// change of the machine's load falls on all three alike. The time each benchmark reports is
// the mean CPU time per second of wall time (manual time); the table at the end gives the
// medians, the spread (lowest to highest) and the ratios whole / GStreamer and equal pieces /
// GStreamer. Counters give the copies and conversions of a picture per tick, step by step.
//
// --stages adds runs with one piece left out each and a bare run (camera and pump only), which
// show where the time goes. --live adds the live stream, published to an RTMP server on the
// loopback (nginx with its RTMP module): the camera recorded alone, streamed alone, and both
// from the one encoder; and the live queue's peak while the server is stopped (SIGSTOP) for the
// whole window. TERNBOX_PIPELINE_BENCH_SECONDS changes the measured wall time,
// TERNBOX_PIPELINE_BENCH_RUNS the number of runs.
#include <fcntl.h>
#include <gif_lib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CamStreatchEffect.h"
#include "CameraSource.h"
#include "FlvRecordOutput.h"
#include "FrameCopies.h"
#include "FramePump.h"
#include "GifMixerEffect.h"
#include "LiveOutput.h"
#include "MediaProbe.h"
#include "ProgramFolder.h"
#include "RatioReporter.h"
#include "RtmpServer.h"
#include "SkinColorEffect.h"
#include "TempDir.h"
#include "TestCameraIndex.h"
#include "TestDevices.h"
#include "TextMixerEffect.h"
#include "VCamOutput.h"
#include "VideoEffectSmallVideo.h"
#include "VideoWndOutput.h"
#include "WideString.h"
#include "overlayengine/TextEffect32.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int Fps = 15;
constexpr double WarmUpSeconds = 2.0;
constexpr double DefaultMeasureSeconds = 10.0;
constexpr int FaceStrength = 50;
constexpr int SkinPreset = 2;
// The caption in both pipelines, in a CJK font since captions are mostly Chinese.
constexpr const wchar_t* CaptionText = L"欢迎来到 TernBox 直播间 — welcome to the show";
constexpr const char* CaptionTextUtf8 = "欢迎来到 TernBox 直播间 — welcome to the show";
constexpr const wchar_t* CaptionFont = L"Noto Sans CJK SC";
constexpr const char* CaptionFontUtf8 = "Noto Sans CJK SC";
constexpr int CaptionPoint = 20;
// The recorder's AAC rate: 48 kbit/s per channel, stereo.
constexpr int AacBitsPerSecond = 96000;

int runCount() {
    const char* value = std::getenv("TERNBOX_PIPELINE_BENCH_RUNS");
    const int runs = value ? std::atoi(value) : 0;
    return runs > 0 ? runs : 5;
}

double measureSeconds() {
    const char* value = std::getenv("TERNBOX_PIPELINE_BENCH_SECONDS");
    const double seconds = value ? std::atof(value) : 0.0;
    return seconds > 0 ? seconds : DefaultMeasureSeconds;
}

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double ownCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void sleepFor(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool waitUntil(const std::function<bool()>& done, double timeoutSeconds) {
    const auto start = Clock::now();
    while (!done()) {
        if (since(start) > timeoutSeconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool hasVideoAndSound(const fs::path& file) {
    const ProbedMedia media = probeMedia(file);
    const ProbedStream* video = media.first("video");
    const ProbedStream* sound = media.first("audio");
    return video && video->codec == "h264" && sound && sound->codec == "aac";
}

// Figures of all runs of this process, for the closing table.
struct Figures {
    std::vector<double> ours;
    std::vector<double> equal;
    std::vector<double> gst;
    std::vector<double> load;
    std::string pendant;
    std::string gstCommand;
};
Figures& figures() {
    static Figures f;
    return f;
}

// A folder of this process for the recordings and a written pendant, removed at exit.
TempDir& workFolder() {
    static TempDir folder("ternbox-pipeline-bench");
    return folder;
}

// An animated pendant like the shipped ones: 640 x 480, transparent but for a ring of stars
// that turns a little from frame to frame.
bool writePendant(const fs::path& path) {
    constexpr int W = 640, H = 480, Frames = 8;
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif)
        return false;
    const GifColorType colours[4] = {{0, 0, 0}, {255, 214, 0}, {255, 255, 255}, {255, 96, 160}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifSetGifVersion(gif, true);
    bool ok = map && EGifPutScreenDesc(gif, W, H, 2, 0, map) == GIF_OK;
    std::vector<GifPixelType> pixels(size_t(W) * H);
    for (int f = 0; ok && f < Frames; ++f) {
        std::fill(pixels.begin(), pixels.end(), GifPixelType(0));
        for (int s = 0; s < 12; ++s) {
            const double angle = (s + f / double(Frames)) * 2 * M_PI / 12;
            const int cx = W / 2 + int(250 * std::cos(angle));
            const int cy = H / 2 + int(200 * std::sin(angle));
            for (int y = std::max(0, cy - 14); y < std::min(H, cy + 15); ++y)
                for (int x = std::max(0, cx - 14); x < std::min(W, cx + 15); ++x)
                    if (std::abs(x - cx) + std::abs(y - cy) < 15)
                        pixels[size_t(y) * W + x] = GifPixelType(1 + (s + f) % 3);
        }
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_BACKGROUND;
        control.DelayTime = 10;
        control.TransparentColor = 0;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, W, H, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < H; ++y)
            ok = EGifPutLine(gif, pixels.data() + size_t(y) * W, W) == GIF_OK;
    }
    if (map)
        GifFreeMapObject(map);
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

// The first pendant the skin build made beside this program, or one written here.
fs::path pendantPath() {
    static const fs::path path = [] {
        std::vector<fs::path> shipped;
        std::error_code ec;
        for (const auto& entry :
             fs::directory_iterator(programFolder() / "skin" / "effect" / "挂件", ec))
            if (entry.path().extension() == ".gif")
                shipped.push_back(entry.path());
        std::sort(shipped.begin(), shipped.end());
        if (!shipped.empty())
            return shipped.front();
        const fs::path written = workFolder().path() / "pendant.gif";
        return writePendant(written) ? written : fs::path();
    }();
    return path;
}

// Test cameras (and the microphone) of this process, offered once for all runs.
struct Devices {
    int mainCamera = -1;
    int secondCamera = -1;
    std::string microphone;
};
const Devices& devices() {
    static const Devices d = [] {
        Devices result;
        if (!TestDevices::Register())
            return result;
        const std::string tag = std::to_string(getpid());
        TestCamera camera;
        // What a common webcam offers; the capture keeps 15 of its 30 pictures a second.
        camera.caps = "video/x-raw,format=BGR,width=640,height=480,framerate=30/1";
        camera.name = "Bench Camera " + tag;
        if (TestDevices::AddCamera(camera))
            result.mainCamera = cameraIndexOf(camera.name);
        camera.name = "Bench Second Camera " + tag;
        if (TestDevices::AddCamera(camera))
            result.secondCamera = cameraIndexOf(camera.name);
        result.microphone = "Bench Microphone " + tag;
        if (!TestDevices::AddMicrophone(result.microphone, 440.0, 0.5))
            result.microphone.clear();
        return result;
    }();
    return d;
}

// The parts a run can leave out, to see what each one costs.
enum Piece : unsigned {
    FaceStretch = 1u << 0,
    SkinLook = 1u << 1,
    Pendant = 1u << 2,
    Caption = 1u << 3,
    PictureInPicture = 1u << 4,
    Channel = 1u << 5,
    Preview = 1u << 6,
    Recording = 1u << 7,
    AllPieces = (1u << 8) - 1,
    // Only with --live: the stream, from the recording's encoder.
    Live = 1u << 8,
};

struct PieceName {
    Piece piece;
    const char* name;
};
constexpr PieceName PieceNames[] = {
    {FaceStretch, "face_stretch"},
    {SkinLook, "skin_look"},
    {Pendant, "pendant"},
    {Caption, "caption"},
    {PictureInPicture, "picture_in_picture"},
    {Channel, "channel"},
    {Preview, "preview"},
    {Recording, "recording"},
};

bool frameReady(VideoSource& source) {
    std::lock_guard lock(source.frameMutex());
    return source.isFrameReady();
}

// Put together as the controller and the effect and caption pages do in the program.
class WholePipeline {
public:
    WholePipeline(unsigned pieces, fs::path recordingPath)
        : pieces_(pieces), recordingPath_(std::move(recordingPath)), pump_(Fps, false) {}

    ~WholePipeline() {
        // The stream ends first; the recording leaves the pump and is finished when deleted.
        if (recording_)
            recording_->setTagSink(nullptr);
        live_.stop();
        if (recording_)
            pump_.removeOutput(recording_.get());
        recording_.reset();
        pump_.stop();
        if (main_)
            pump_.removeSource(main_.get(), false);
        for (VideoEffect* effect : pump_.effects())
            pump_.removeEffect(effect);
        for (VideoOutput* output : pump_.outputs())
            pump_.removeOutput(output);
        // The small picture goes before the camera it copies from; the cameras before the stretch.
        pip_.reset();
        second_.reset();
        main_.reset();
    }

    // Empty on success, otherwise what failed.
    std::string start() {
        const Devices& d = devices();
        if (d.mainCamera < 0 || d.secondCamera < 0)
            return "the test cameras are not listed";

        main_ = std::make_unique<CameraSource>(d.mainCamera, 640, 480);
        if (main_->start() != 0)
            return "the test camera does not start";
        if (has(PictureInPicture)) {
            second_ = std::make_unique<CameraSource>(d.secondCamera, 640, 480);
            if (second_->start() != 0)
                return "the second test camera does not start";
        }
        if (has(FaceStretch)) {
            main_->effectList().add(&stretch_);
            if (second_)
                second_->effectList().add(&stretch_);
        }
        if (has(SkinLook)) {
            skin_.setPreset(SkinPreset);
            pump_.addEffect(&skin_);
        }
        if (has(Pendant)) {
            const fs::path gif = pendantPath();
            if (gif.empty())
                return "no GIF pendant is at hand";
            pendant_ = std::make_unique<GifMixerEffect>(wideFromUtf8(gif.string()).c_str());
            pump_.addEffect(pendant_.get());
        }
        if (second_) {
            pip_ = std::make_unique<VideoEffectSmallVideo>(second_.get());
            pump_.addEffect(pip_.get());
        }
        if (has(Caption)) {
            TextScrollInfo scroll;
            scroll.pos = 1;
            scroll.margin = 12;
            scroll.clrBk = 0x80000000;
            scroll.direct = 1;
            scroll.speed = 30;
            TextParamInfo param;
            param.clrText = 0xFFFFFFFF;
            param.szText = CaptionText;
            param.point = CaptionPoint;
            param.szFont = CaptionFont;
            caption_.textEffect()->setTextScroll(&scroll);
            caption_.textEffect()->setTextParam(&param);
            pump_.addEffect(&caption_);
        }
        if (has(Channel)) {
            vcam_ = std::make_unique<VCamOutput>();
            pump_.addOutput(vcam_.get());
        }
        if (has(Preview))
            pump_.addOutput(&preview_);

        pump_.setActiveSource(main_.get(), true);
        pump_.start();
        if (!waitUntil([&] { return frameReady(*main_) && (!second_ || frameReady(*second_)); },
                       15.0))
            return "no picture from the test cameras";

        // Started, as the user does, while the preview runs; a stream alone has no file.
        if (has(Recording) || has(Live)) {
            if (devices().microphone.empty())
                return "the test microphone is not offered";
            recording_ = std::make_unique<FlvRecordOutput>(
                has(Recording) ? wideFromUtf8(recordingPath_.string()).c_str() : nullptr, Fps,
                FlvRecordOutput::RecordAudio | FlvRecordOutput::RecordVideo);
            if (!recording_->start()) {
                recording_.reset();
                return "the recording does not start";
            }
            pump_.addOutput(recording_.get());
        }
        if (has(Live)) {
            if (!server_.started())
                return "no RTMP server (nginx with its RTMP module) could be started";
            recording_->setTagSink(&live_);
            live_.setKeyFrameRequest([output = recording_.get()] { output->requestKeyFrame(); });
            if (!live_.start(server_.url(), "bench") ||
                !waitUntil([&] { return live_.status().state == LiveOutput::State::Live; }, 15.0))
                return "the stream does not go live";
        }
        return {};
    }

    FramePump& pump() { return pump_; }
    LiveOutput& live() { return live_; }
    RtmpServer& server() { return server_; }

private:
    bool has(Piece piece) const { return (pieces_ & piece) != 0; }

    unsigned pieces_;
    fs::path recordingPath_;
    FramePump pump_;
    CamStreatchEffect stretch_{FaceStrength};
    SkinColorEffect skin_;
    TextMixerEffect caption_;
    // Shown in no window: the preview keeps its snapshot for the main window to paint.
    VideoWndOutput preview_{nullptr, true};
    std::unique_ptr<VCamOutput> vcam_;
    std::unique_ptr<GifMixerEffect> pendant_;
    std::unique_ptr<CameraSource> main_;
    std::unique_ptr<CameraSource> second_;
    std::unique_ptr<VideoEffectSmallVideo> pip_;
    std::unique_ptr<FlvRecordOutput> recording_;
    // Started only for a run with the stream.
    RtmpServer server_{(pieces_ & Live) != 0};
    LiveOutput live_;
};

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Runs the studio with |pieces| once per iteration; the figures go to |kept| when given.
void runOurs(benchmark::State& state, unsigned pieces, std::vector<double>* kept,
             bool serverStopped = false) {
    const double window = measureSeconds();
    const fs::path recordingPath = workFolder().path() / "ours.flv";
    for (auto _ : state) {
        double perSecond = 0, wall = 0, ticks = 0, late = 0, busyMs = 0;
        FrameCopies::Counts copiesBefore{}, copiesAfter{};
        {
            WholePipeline pipeline(pieces, recordingPath);
            const std::string failure = pipeline.start();
            if (!failure.empty()) {
                state.SkipWithError(failure.c_str());
                break;
            }
            sleepFor(WarmUpSeconds);
            if (serverStopped)
                pipeline.server().pause();
            const FramePump::TickStats ticksBefore = pipeline.pump().tickStats();
            copiesBefore = FrameCopies::counts();
            const double cpuBefore = ownCpuSeconds();
            const auto wallBefore = Clock::now();
            sleepFor(window);
            const double cpu = ownCpuSeconds() - cpuBefore;
            copiesAfter = FrameCopies::counts();
            wall = since(wallBefore);
            const FramePump::TickStats ticksAfter = pipeline.pump().tickStats();
            perSecond = cpu / wall;
            ticks = double(ticksAfter.ticks - ticksBefore.ticks);
            late = double(ticksAfter.lateTicks - ticksBefore.lateTicks);
            busyMs = std::chrono::duration<double, std::milli>(ticksAfter.busy - ticksBefore.busy)
                         .count();
            if (pieces & Live) {
                const LiveOutput::Status live = pipeline.live().status();
                state.counters["live_kB_sent_per_s"] = double(live.bytesSent) / 1000.0 / wall;
                state.counters["queue_peak_kB"] = double(live.queuePeakBytes) / 1000.0;
                state.counters["frames_dropped"] = double(live.framesDropped);
                state.counters["connections"] = live.connections;
            }
            pipeline.server().resume();
        }
        state.SetIterationTime(perSecond);
        state.counters["cpu_s_per_s"] = perSecond;
        state.counters["ticks_per_s"] = ticks / wall;
        state.counters["late_ticks"] = late;
        state.counters["tick_ms"] = ticks > 0 ? busyMs / ticks : 0;
        state.counters["load1"] = loadAverage();
        // Both cameras' pictures count: per tick of the pump, how often a picture was copied or
        // converted at each step (the second camera's through the picture-in-picture).
        for (std::size_t i = 0; ticks > 0 && i < FrameCopies::StepCount; ++i) {
            const double perTick = double(copiesAfter[i] - copiesBefore[i]) / ticks;
            if (perTick > 0)
                state.counters[std::string("copies_") + FrameCopies::nameOf(FrameCopies::Step(i))] =
                    perTick;
        }
        if (pieces & Recording) {
            // The finished file: a recording that wrote nothing measured nothing.
            std::error_code ec, ignored;
            const auto bytes = fs::file_size(recordingPath, ec);
            const bool complete = !ec && hasVideoAndSound(recordingPath);
            fs::remove(recordingPath, ignored);
            if (!complete) {
                state.SkipWithError("the recording holds no H.264 and AAC streams");
                break;
            }
            state.counters["flv_kB_per_s"] = double(bytes) / 1000.0 / (WarmUpSeconds + wall);
        }
        if (kept) {
            kept->push_back(perSecond);
            figures().load.push_back(loadAverage());
        }
    }
}

void BM_WholePipeline(benchmark::State& state) {
    runOurs(state, AllPieces, &figures().ours);
    state.SetLabel(pendantPath().filename().string());
    figures().pendant = pendantPath().string();
}

// Only what the GStreamer pipeline does too: one camera, colour, pendant, caption, recording.
void BM_PipelineLikeGStreamer(benchmark::State& state) {
    runOurs(state, SkinLook | Pendant | Caption | Recording, &figures().equal);
}

// --- the GStreamer pipeline -------------------------------------------------------------

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out + "\"";
}

// The same work in stock elements: live test source, colour balance, the same pendant as a
// still overlay, the caption, x264 at the recorder's settings, AAC at the recorder's rate, FLV.
std::vector<std::string> gstArguments(const fs::path& gif, const fs::path& output) {
    return {
        "gst-launch-1.0",
        "-q",
        "-e",
        "videotestsrc",
        "is-live=true",
        "!",
        "video/x-raw,width=640,height=480,framerate=15/1",
        "!",
        "videobalance",
        "brightness=0.08",
        "contrast=1.05",
        "saturation=1.1",
        "hue=0.02",
        "!",
        "gdkpixbufoverlay",
        "location=" + gif.string(),
        "!",
        "textoverlay",
        "text=" + std::string(CaptionTextUtf8),
        "font-desc=" + std::string(CaptionFontUtf8) + " " + std::to_string(CaptionPoint),
        "valignment=bottom",
        "shaded-background=true",
        "color=0xffffffff",
        "!",
        "videoconvert",
        "!",
        // The recorder's x264 parameters: the default preset without tune, no B-frames, a key
        // frame every second, 800 kbit/s average without a VBV buffer, one thread, no lookahead,
        // hexagon search, subpel refinement 1, one reference, no trellis, baseline profile.
        "x264enc",
        "speed-preset=medium",
        "pass=cbr",
        "bitrate=800",
        "vbv-buf-capacity=0",
        "key-int-max=15",
        "bframes=0",
        "threads=1",
        "sliced-threads=false",
        "sync-lookahead=0",
        "rc-lookahead=0",
        "me=hex",
        "subme=1",
        "ref=1",
        "trellis=false",
        "qp-min=10",
        "qp-max=51",
        "option-string=min-keyint=15:weightp=1:no-mixed-refs",
        "!",
        "video/x-h264,profile=baseline",
        "!",
        "flvmux",
        "name=mux",
        "streamable=false",
        "!",
        "filesink",
        "location=" + output.string(),
        "audiotestsrc",
        "is-live=true",
        "freq=440",
        "volume=0.5",
        "!",
        "audio/x-raw,format=S16LE,rate=44100,channels=2,layout=interleaved",
        "!",
        "audioconvert",
        "!",
        "avenc_aac",
        "bitrate=" + std::to_string(AacBitsPerSecond),
        "!",
        "aacparse",
        "!",
        "mux.",
    };
}

// User plus system CPU of a running process, all its threads, from /proc.
double childCpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold spaces) start at state, field 3.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct ChildEnd {
    bool exited = false;
    int status = 0;
    double cpuSeconds = 0;
};

// Waits for the child at most |timeoutSeconds|; its whole CPU time from wait4's usage.
ChildEnd waitChild(pid_t pid, double timeoutSeconds) {
    ChildEnd end;
    const auto start = Clock::now();
    for (;;) {
        rusage usage{};
        int status = 0;
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            end.exited = true;
            end.status = status;
            end.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
            return end;
        }
        if (done < 0 && errno != EINTR)
            return end;
        if (since(start) > timeoutSeconds)
            return end;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string readFile(const fs::path& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void BM_GStreamerPipeline(benchmark::State& state) {
    const double window = measureSeconds();
    const fs::path gif = pendantPath();
    if (gif.empty()) {
        state.SkipWithError("no GIF pendant is at hand");
        return;
    }
    for (auto _ : state) {
        const fs::path output = workFolder().path() / "gst.flv";
        const fs::path log = workFolder().path() / "gst.log";
        const std::vector<std::string> args = gstArguments(gif, output);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::string command;
        for (const std::string& a : args)
            command += (command.empty() ? "" : " ") +
                       (a.find_first_of(" !;") != std::string::npos && a != "!" ? quoted(a) : a);
        figures().gstCommand = command;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t pid = -1;
        const int spawned =
            posix_spawnp(&pid, "gst-launch-1.0", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            state.SkipWithError(
                ("gst-launch-1.0 does not start: " + std::string(std::strerror(spawned))).c_str());
            break;
        }

        sleepFor(WarmUpSeconds);
        const double cpuBefore = childCpuSeconds(pid);
        const auto wallBefore = Clock::now();
        sleepFor(window);
        const double cpuAfter = childCpuSeconds(pid);
        const double wall = since(wallBefore);
        const double life = WarmUpSeconds + wall;

        kill(pid, SIGINT);  // -e turns it into end of stream, so the file is finished
        ChildEnd end = waitChild(pid, 10.0);
        if (!end.exited) {
            kill(pid, SIGKILL);
            end = waitChild(pid, 5.0);
        }
        std::error_code ec;
        const auto bytes = fs::file_size(output, ec);
        if (cpuBefore < 0 || cpuAfter < 0 || !end.exited || !WIFEXITED(end.status) ||
            WEXITSTATUS(end.status) != 0 || ec || !hasVideoAndSound(output)) {
            state.SkipWithError(("the GStreamer pipeline failed: " + readFile(log)).c_str());
            break;
        }
        const double perSecond = (cpuAfter - cpuBefore) / wall;
        // On a loaded machine gst-launch now and then stalls before its first frame and idles
        // through the window, leaving a header-only file: that measured nothing.
        if (perSecond < 0.005) {
            state.SkipWithError("the GStreamer pipeline stalled and used no CPU");
            fs::remove(output, ec);
            break;
        }
        state.SetIterationTime(perSecond);
        state.counters["cpu_s_per_s"] = perSecond;
        // From wait4: its whole life, start-up and end of stream included.
        state.counters["life_cpu_s_per_s"] = end.cpuSeconds / life;
        state.counters["flv_kB_per_s"] = double(bytes) / 1000.0 / life;
        state.counters["load1"] = loadAverage();
        const double ours = median(figures().ours);
        if (ours > 0)
            state.counters["ours_per_gst"] = ours / perSecond;
        figures().gst.push_back(perSecond);
        fs::remove(output, ec);
    }
}

// The three in turn, one run each per round, so that they share the machine's load alike.
void registerRounds() {
    for (int round = 1; round <= runCount(); ++round) {
        const std::string suffix = "/run:" + std::to_string(round);
        benchmark::RegisterBenchmark(("BM_WholePipeline" + suffix).c_str(), BM_WholePipeline)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_PipelineLikeGStreamer" + suffix).c_str(),
                                     BM_PipelineLikeGStreamer)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_GStreamerPipeline" + suffix).c_str(),
                                     BM_GStreamerPipeline)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

void registerStages() {
    benchmark::RegisterBenchmark("BM_PipelineBare",
                                 [](benchmark::State& state) { runOurs(state, 0, nullptr); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (const PieceName& p : PieceNames) {
        const unsigned pieces = AllPieces & ~unsigned(p.piece);
        benchmark::RegisterBenchmark(
            (std::string("BM_PipelineWithout/") + p.name).c_str(),
            [pieces](benchmark::State& state) { runOurs(state, pieces, nullptr); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

void registerLive() {
    const struct {
        const char* name;
        unsigned pieces;
        bool serverStopped;
    } runs[] = {
        {"BM_LiveRecordingAlone", Recording, false},
        {"BM_LiveStreamingAlone", Live, false},
        {"BM_LiveRecordingAndStreaming", Recording | Live, false},
        // Every effect on: a moving picture that costs the encoder its bit rate, so that the
        // server's socket fills and the queue with it.
        {"BM_LiveQueueWhileServerStopped", AllPieces | Live, true},
    };
    for (const auto& run : runs) {
        benchmark::RegisterBenchmark(run.name,
                                     [run](benchmark::State& state) {
                                         runOurs(state, run.pieces, nullptr, run.serverStopped);
                                     })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

void printSummary() {
    const Figures& f = figures();
    if (f.ours.empty() && f.equal.empty() && f.gst.empty())
        return;
    std::printf(
        "\nWhole pipeline at %d fps, CPU seconds per wall second (%.0f s after %.0f s warm-up)\n",
        Fps, measureSeconds(), WarmUpSeconds);
    std::printf("  pendant: %s\n", f.pendant.c_str());
    if (!f.gstCommand.empty())
        std::printf("  gst: %s\n", f.gstCommand.c_str());
    const double ours = median(f.ours), equal = median(f.equal), gst = median(f.gst);
    std::printf("  %-22s %8s %17s %6s\n", "", "median", "spread", "runs");
    auto row = [](const char* name, const std::vector<double>& values) {
        if (values.empty())
            return;
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        std::printf("  %-22s %8.3f %8.3f-%-8.3f %6zu\n", name, median(values), *low, *high,
                    values.size());
    };
    row("TernBox, whole", f.ours);
    row("TernBox, equal pieces", f.equal);
    row("GStreamer", f.gst);
    if (gst > 0) {
        std::printf("  %-22s %8s %8s\n", "ratio of medians", "", "goal");
        if (ours > 0)
            std::printf("  %-22s %8.3f %8.2f\n", "whole / gst", ours / gst, 1.0);
        if (equal > 0)
            std::printf("  %-22s %8.3f %8.2f\n", "equal pieces / gst", equal / gst, 0.7);
    }
    std::printf("  load average (1 min) during our runs: %.2f\n", median(f.load));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // A channel of its own, so that a running TernBox is neither disturbed nor measured.
    const std::string suffix = "_bench" + std::to_string(getpid());
    setenv("TERNBOX_VCAM_SUFFIX", suffix.c_str(), 1);

    std::vector<char*> args;
    bool stages = false;
    bool live = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stages") == 0)
            stages = true;
        else if (std::strcmp(argv[i], "--live") == 0)
            live = true;
        else
            args.push_back(argv[i]);
    }
    registerRounds();
    if (stages)
        registerStages();
    if (live)
        registerLive();
    int count = int(args.size());
    args.push_back(nullptr);
    const int result = runWithRatios(count, args.data(), FramePump::CanvasBytes);
    printSummary();
    return result;
}
