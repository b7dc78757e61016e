// Recording as a user does it, in the real program under Xvfb with the test camera and
// microphone: the record page's buttons are found on screen by their skin pictures and clicked;
// what lands on disk is checked with ffprobe and ffmpeg. Also how the program ends while it
// records: SIGTERM finishes and keeps the take and unlinks the channel, SIGKILL leaves a file
// that still plays up to its last whole tag and that the next start mends and offers back;
// SIGTERM while the slideshow decodes a big picture does not wait for that decode.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "MediaProbe.h"
#include "WaitUntil.h"
#include "X11Probe.h"
#include "XSession.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One state of a skin button strip (four states side by side), with a mask of its opaque
// pixels: the rounded corners blend with whatever lies behind them.
struct SkinButton {
    cv::Mat picture;
    cv::Mat mask;
};

SkinButton skinButton(const std::string& name, int state) {
    const fs::path file = fs::path(TERNBOX_EXE).parent_path() / "skin" / name;
    const cv::Mat strip = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
    SkinButton button;
    if (strip.empty() || strip.channels() != 4)
        return button;
    const int width = strip.cols / 4;
    const cv::Mat one = strip(cv::Rect(state * width, 0, width, strip.rows));
    cv::cvtColor(one, button.picture, cv::COLOR_BGRA2BGR);
    cv::Mat alpha;
    cv::extractChannel(one, alpha, 3);
    cv::threshold(alpha, button.mask, 254, 255, cv::THRESH_BINARY);
    cv::cvtColor(button.mask, button.mask, cv::COLOR_GRAY2BGR);
    return button;
}

// The centre of |button| in |screen|, when it is there nearly pixel for pixel.
std::optional<cv::Point> find(const cv::Mat& screen, const SkinButton& button) {
    if (button.picture.empty() || screen.cols < button.picture.cols ||
        screen.rows < button.picture.rows)
        return std::nullopt;
    cv::Mat scores;
    cv::matchTemplate(screen, button.picture, scores, cv::TM_SQDIFF, button.mask);
    double best = 0;
    cv::Point at;
    cv::minMaxLoc(scores, &best, nullptr, &at, nullptr);
    const double opaque = cv::countNonZero(button.mask.reshape(1)) + 1.0;
    // Mean squared difference per opaque channel value: text rendering may differ slightly.
    if (best / opaque > 40.0)
        return std::nullopt;
    return at + cv::Point(button.picture.cols / 2, button.picture.rows / 2);
}

std::vector<fs::path> filesWithExtension(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        if (entry.path().extension() == extension)
            found.push_back(entry.path());
    }
    return found;
}

// ffmpeg decodes the whole file; its complaints (standard error) are the output.
RunResult decodeErrors(const fs::path& file) {
    return runCommand(
        {"sh", "-c", "ffmpeg -nostdin -v error -i \"$0\" -f null - 2>&1", file.string()},
        environmentWith({}), 120s);
}

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets |key| in the [General] section of the settings file |conf|, the program not running.
void setGeneralSetting(const fs::path& conf, const std::string& key, const std::string& value) {
    std::stringstream in(readText(conf));
    std::string out;
    bool general = false;
    bool written = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) == 0)
            continue;
        out += line + "\n";
        if (line == "[General]" && !written) {
            out += key + "=" + value + "\n";
            general = written = true;
        }
    }
    if (!general)
        out = "[General]\n" + key + "=" + value + "\n" + out;
    fs::create_directories(conf.parent_path());
    std::ofstream(conf, std::ios::trunc) << out;
}

class RecordSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = std::make_unique<XSession>("ternbox-record-e2e");
        suffix_ = "_rec" + std::to_string(getpid());
        ASSERT_TRUE(
            session_->start({{"TERNBOX_TEST_DEVICES", "1"}, {"TERNBOX_VCAM_SUFFIX", suffix_}}))
            << "no X server could be started";
        probe_ = std::make_unique<X11Probe>(session_->display());
        ASSERT_TRUE(probe_->isOpen()) << "no connection to the X server";
        if (const char* shots = std::getenv("TERNBOX_E2E_SCREENSHOTS"))
            shots_ = shots;
    }

    static void TearDownTestSuite() {
        program_.reset();
        probe_.reset();
        for (const fs::path& name : channelNames())
            fs::remove(name);
        session_.reset();
    }

    static std::vector<fs::path> channelNames() {
        return {fs::path("/dev/shm") / ("BlpiGjiLhlRtfHvyuf3uof36" + suffix_),
                fs::path("/dev/shm") / ("RpfhkXpcYyepe4ubg07" + suffix_)};
    }

    static fs::path myVideo() {
        return session_->root() / "home" / "Documents" / "TernBox" / "MyVideo";
    }

    static XID windowNamed(const std::string& title) {
        for (XID window : probe_->windowsNamed(title)) {
            if (probe_->isViewable(window))
                return window;
        }
        return 0;
    }

    static void screenshot(XID window, const std::string& name) {
        if (!shots_.empty())
            cv::imwrite((fs::path(shots_) / name).string(), probe_->grab(window));
    }

    // Finds |button| (in any of the states it may show under the pointer) in |window| and
    // clicks its centre.
    static bool clickButton(XID window, const std::string& image) {
        std::optional<cv::Point> at;
        const bool found = waitUntil(
            [&] {
                const cv::Mat screen = probe_->grab(window);
                for (int state : {0, 1}) {
                    if ((at = find(screen, skinButton(image, state))))
                        return true;
                }
                return false;
            },
            20s);
        if (!found)
            return false;
        const auto geometry = probe_->geometry(window);
        probe_->click(geometry.x + at->x, geometry.y + at->y, 1);
        return true;
    }

    // Starts the program and opens its record page.
    static void startOnRecordPage(const std::string& log) {
        program_ = session_->startProgram({TERNBOX_EXE}, log);
        ASSERT_TRUE(program_->started());
        ASSERT_TRUE(waitUntil([] { return windowNamed("TernBox") != 0; }, 60s))
            << "no window \"TernBox\"";
        ASSERT_TRUE(clickButton(windowNamed("TernBox"), "main/btn_record_tab.png"))
            << "no record tab";
        ASSERT_TRUE(waitUntil(
            [] {
                return find(probe_->grab(windowNamed("TernBox")),
                            skinButton("record/btn_record.png", 0))
                    .has_value();
            },
            20s))
            << "the record page does not show its record button";
    }

    static inline std::string suffix_, shots_;
    static inline std::unique_ptr<XSession> session_;
    static inline std::unique_ptr<ChildProcess> program_;
    static inline std::unique_ptr<X11Probe> probe_;
};

TEST_F(RecordSession, RecordStopAndSaveGivesH264AndAacOfTheElapsedLength) {
    startOnRecordPage("ternbox-save.log");
    const XID main = windowNamed("TernBox");
    screenshot(main, "record-idle.png");

    ASSERT_TRUE(clickButton(main, "record/btn_record.png"));
    const auto started = Clock::now();
    std::this_thread::sleep_for(1500ms);
    screenshot(main, "record-running.png");
    // The stop button takes the record button's place.
    ASSERT_TRUE(waitUntil(
        [&] {
            const cv::Mat screen = probe_->grab(main);
            return find(screen, skinButton("record/btn_stoprecord.png", 1)) ||
                   find(screen, skinButton("record/btn_stoprecord.png", 0));
        },
        10s))
        << "no stop button while recording";
    std::this_thread::sleep_for(5s);
    ASSERT_TRUE(clickButton(main, "record/btn_stoprecord.png"));
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();

    XID dialog = 0;
    ASSERT_TRUE(waitUntil([&] { return (dialog = windowNamed("保存视频")) != 0; }, 20s))
        << "no save dialog";
    std::this_thread::sleep_for(500ms);
    screenshot(dialog, "record-save-dialog.png");
    const auto temps = filesWithExtension(myVideo(), ".flv_tmp");
    ASSERT_EQ(temps.size(), 1u);

    ASSERT_TRUE(clickButton(dialog, "record/btn_save.png"));
    ASSERT_TRUE(waitUntil([] { return windowNamed("保存视频") == 0; }, 10s));
    fs::path saved = temps.front();
    saved.replace_extension(".flv");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(saved); }, 10s));
    EXPECT_FALSE(fs::exists(temps.front()));

    const ProbedMedia media = probeMedia(saved);
    ASSERT_EQ(media.streams.size(), 2u) << media.output;
    ASSERT_TRUE(media.first("video") && media.first("audio")) << media.output;
    EXPECT_EQ(*media.first("video"), (ProbedStream{"video", "h264", 640, 480}));
    EXPECT_EQ(*media.first("audio"), (ProbedStream{"audio", "aac", 0, 0, 44100, 2}));
    const double length = media.duration;
    EXPECT_NEAR(length, elapsed, 0.5) << "recorded " << length << " s of " << elapsed << " s";

    // The page lists it, and the list is stored at once.
    EXPECT_TRUE(waitUntil(
        [&] {
            return readText(session_->root() / "config" / "TernBox" / "Tern.conf")
                       .find(saved.string()) != std::string::npos;
        },
        10s));
    std::this_thread::sleep_for(3s);
    screenshot(main, "record-listed.png");
}

TEST_F(RecordSession, SigtermWhileRecordingKeepsAWholeFileAndUnlinksTheChannel) {
    ASSERT_TRUE(program_ && program_->isRunning());
    for (const fs::path& name : channelNames())
        ASSERT_TRUE(fs::exists(name)) << name;
    const XID main = windowNamed("TernBox");
    const auto before = filesWithExtension(myVideo(), ".flv").size();
    ASSERT_TRUE(clickButton(main, "record/btn_record.png"));
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(filesWithExtension(myVideo(), ".flv_tmp").size(), 1u);

    ASSERT_EQ(::kill(program_->pid(), SIGTERM), 0);
    const auto code = program_->wait(30s);
    ASSERT_TRUE(code) << "TernBox still runs after SIGTERM";
    EXPECT_EQ(*code, 0);
    for (const fs::path& name : channelNames())
        EXPECT_FALSE(fs::exists(name)) << name << " is still there";

    // The take was finished and saved; it decodes to its end without a complaint.
    EXPECT_TRUE(filesWithExtension(myVideo(), ".flv_tmp").empty());
    const auto saved = filesWithExtension(myVideo(), ".flv");
    ASSERT_EQ(saved.size(), before + 1);
    fs::path newest = saved.front();
    for (const fs::path& file : saved)
        newest = std::max(newest, file);
    const RunResult decode = decodeErrors(newest);
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "") << "ffmpeg complains about " << newest;
    const double length = probeMedia(newest).duration;
    EXPECT_GT(length, 2.0);
    EXPECT_LT(length, 8.0);
    EXPECT_NE(readText(session_->root() / "config" / "TernBox" / "Tern.conf").find(newest.string()),
              std::string::npos);
}

TEST_F(RecordSession, SigkillWhileRecordingLeavesAPlayablePrefix) {
    startOnRecordPage("ternbox-kill.log");
    ASSERT_TRUE(clickButton(windowNamed("TernBox"), "record/btn_record.png"));
    std::this_thread::sleep_for(4s);
    ASSERT_EQ(::kill(program_->pid(), SIGKILL), 0);
    ASSERT_TRUE(program_->wait(10s));

    const auto temps = filesWithExtension(myVideo(), ".flv_tmp");
    ASSERT_EQ(temps.size(), 1u);
    const ProbedMedia media = probeMedia(temps.front(), true);
    const ProbedStream* video = media.first("video");
    ASSERT_TRUE(video) << media.output;
    EXPECT_EQ(video->codec, "h264");
    // About four seconds at 15 frames a second, less what the encoder still held.
    EXPECT_GT(video->decodedFrames, 20) << media.output;
    EXPECT_EQ(decodeErrors(temps.front()).exitCode, 0);

    // The next start mends the take (players then know its length) and offers it on the record
    // page, which it shows by itself.
    program_ = session_->startProgram({TERNBOX_EXE}, "ternbox-after-kill.log");
    ASSERT_TRUE(program_->started());
    ASSERT_TRUE(waitUntil([] { return windowNamed("TernBox") != 0; }, 60s));
    // The pointer may still rest where the record button was clicked: it may show hovered.
    EXPECT_TRUE(waitUntil(
        [] {
            const cv::Mat screen = probe_->grab(windowNamed("TernBox"));
            return find(screen, skinButton("record/btn_record.png", 0)).has_value() ||
                   find(screen, skinButton("record/btn_record.png", 1)).has_value();
        },
        30s))
        << "the record page is not shown";
    EXPECT_TRUE(waitUntil([&] { return probeMedia(temps.front()).duration > 3.0; }, 30s))
        << probeMedia(temps.front()).output;
    EXPECT_EQ(decodeErrors(temps.front()).exitCode, 0);
    screenshot(windowNamed("TernBox"), "record-take-offered.png");
}

// Quitting never waits for a picture being decoded: a 48-megapixel PNG of noise takes seconds to
// decode, and SIGTERM arrives while the slideshow is at it.
TEST_F(RecordSession, SigtermWhileTheSlideshowDecodesABigPictureEndsPromptly) {
    if (program_ && program_->isRunning()) {
        ASSERT_EQ(::kill(program_->pid(), SIGTERM), 0);
        ASSERT_TRUE(program_->wait(60s));
    }
    const fs::path picture = session_->root() / "big-noise.png";
    {
        cv::Mat noise(6000, 8000, CV_8UC3);
        cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
        ASSERT_TRUE(cv::imwrite(picture.string(), noise, {cv::IMWRITE_PNG_COMPRESSION, 1}));
    }
    setGeneralSetting(session_->root() / "config" / "TernBox" / "Tern.conf", "Pics",
                      picture.string());
    program_ = session_->startProgram({TERNBOX_EXE}, "ternbox-quit-decoding.log");
    ASSERT_TRUE(program_->started());
    ASSERT_TRUE(waitUntil([] { return windowNamed("TernBox") != 0; }, 60s));
    const XID main = windowNamed("TernBox");
    ASSERT_TRUE(clickButton(main, "main/btn_pic_tab.png")) << "no picture tab";
    // The page's thumbnail is made off the window's thread; the play button plays the list.
    ASSERT_TRUE(clickButton(main, "video/btn_play.png")) << "no play button";
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(program_->isRunning());

    const auto signalled = Clock::now();
    ASSERT_EQ(::kill(program_->pid(), SIGTERM), 0);
    const auto code = program_->wait(60s);
    const double took = std::chrono::duration<double>(Clock::now() - signalled).count();
    ASSERT_TRUE(code) << "TernBox still runs a minute after SIGTERM";
    EXPECT_EQ(*code, 0);
    std::printf("SIGTERM during a 48-megapixel decode: ended after %.2f s\n", took);
    RecordProperty("seconds_to_end", std::to_string(took));
    EXPECT_LT(took, 2.0) << "quitting waited for the decode";
    for (const fs::path& name : channelNames())
        EXPECT_FALSE(fs::exists(name)) << name << " is still there";
}

}  // namespace
