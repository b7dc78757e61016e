// Recording as a user does it, in the real program under Xvfb with the test camera and
// microphone: the record page's buttons are found on screen by their skin pictures and clicked;
// what lands on disk is checked with ffprobe and ffmpeg. Also how the program ends while it
// records: SIGTERM finishes and keeps the take and unlinks the channel, SIGKILL leaves a file
// that still plays up to its last whole tag.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "Process.h"
#include "X11Probe.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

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

std::string probe(const fs::path& file, const std::string& entries, bool countFrames = false) {
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    if (countFrames)
        argv.insert(argv.end(), {"-count_frames", "-select_streams", "v"});
    argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=nw=1", file.string()});
    return runCommand(argv, environmentWith({}), 120s).output;
}

double durationOf(const fs::path& file) {
    const std::string out = probe(file, "format=duration");
    const auto at = out.find("duration=");
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + 9);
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

class RecordSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/ternbox-record-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* dir : {"home", "run", "config"})
            fs::create_directories(root_ / dir);
        fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);

        xvfb_ = std::make_unique<Process>();
        display_ = startXServer(*xvfb_, (root_ / "xvfb.log").string());
        ASSERT_FALSE(display_.empty()) << "no X server could be started";
        ASSERT_TRUE(eventually([&] { return X11Probe(display_).isOpen(); }, 10s));
        probe_ = std::make_unique<X11Probe>(display_);
        ASSERT_TRUE(probe_->isOpen()) << "no connection to the X server";
        suffix_ = "_rec" + std::to_string(getpid());
        env_ = environmentWith({{"DISPLAY", display_},
                                {"HOME", (root_ / "home").string()},
                                {"XDG_RUNTIME_DIR", (root_ / "run").string()},
                                {"XDG_CONFIG_HOME", (root_ / "config").string()},
                                {"QT_QPA_PLATFORM", "xcb"},
                                {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                                {"TERNBOX_TEST_DEVICES", "1"},
                                {"TERNBOX_VCAM_SUFFIX", suffix_}});
        if (const char* shots = std::getenv("TERNBOX_E2E_SCREENSHOTS"))
            shots_ = shots;
    }

    static void TearDownTestSuite() {
        program_.reset();
        probe_.reset();
        xvfb_.reset();
        for (const fs::path& name : channelNames())
            fs::remove(name);
        std::error_code ignored;
        if (!::testing::UnitTest::GetInstance()->Failed())
            fs::remove_all(root_, ignored);
        else
            std::fprintf(stderr, "logs kept in %s\n", root_.c_str());
    }

    static std::vector<fs::path> channelNames() {
        return {fs::path("/dev/shm") / ("BlpiGjiLhlRtfHvyuf3uof36" + suffix_),
                fs::path("/dev/shm") / ("RpfhkXpcYyepe4ubg07" + suffix_)};
    }

    static fs::path myVideo() { return root_ / "home" / "Documents" / "TernBox" / "MyVideo"; }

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
        const bool found = eventually(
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
        program_ = std::make_unique<Process>(std::vector<std::string>{TERNBOX_EXE}, env_,
                                             (root_ / log).string());
        ASSERT_TRUE(program_->started());
        ASSERT_TRUE(eventually([] { return windowNamed("TernBox") != 0; }, 60s))
            << "no window \"TernBox\"";
        ASSERT_TRUE(clickButton(windowNamed("TernBox"), "main/btn_record_tab.png"))
            << "no record tab";
        ASSERT_TRUE(eventually(
            [] {
                return find(probe_->grab(windowNamed("TernBox")),
                            skinButton("record/btn_record.png", 0))
                    .has_value();
            },
            20s))
            << "the record page does not show its record button";
    }

    static inline fs::path root_;
    static inline std::string display_, suffix_, shots_;
    static inline std::map<std::string, std::string> env_;
    static inline std::unique_ptr<Process> xvfb_, program_;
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
    ASSERT_TRUE(eventually(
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
    ASSERT_TRUE(eventually([&] { return (dialog = windowNamed("保存视频")) != 0; }, 20s))
        << "no save dialog";
    std::this_thread::sleep_for(500ms);
    screenshot(dialog, "record-save-dialog.png");
    const auto temps = filesWithExtension(myVideo(), ".flv_tmp");
    ASSERT_EQ(temps.size(), 1u);

    ASSERT_TRUE(clickButton(dialog, "record/btn_save.png"));
    ASSERT_TRUE(eventually([] { return windowNamed("保存视频") == 0; }, 10s));
    fs::path saved = temps.front();
    saved.replace_extension(".flv");
    ASSERT_TRUE(eventually([&] { return fs::exists(saved); }, 10s));
    EXPECT_FALSE(fs::exists(temps.front()));

    const std::string streams = probe(saved, "stream=codec_name,width,height,sample_rate,channels");
    EXPECT_NE(streams.find("codec_name=h264\nwidth=640\nheight=480"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_name=aac\nsample_rate=44100\nchannels=2"), std::string::npos)
        << streams;
    const double length = durationOf(saved);
    EXPECT_NEAR(length, elapsed, 0.5) << "recorded " << length << " s of " << elapsed << " s";

    // The page lists it, and the list is stored at once.
    EXPECT_TRUE(eventually(
        [&] {
            return readText(root_ / "config" / "TernBox" / "Tern.conf").find(saved.string()) !=
                   std::string::npos;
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
    const double length = durationOf(newest);
    EXPECT_GT(length, 2.0);
    EXPECT_LT(length, 8.0);
    EXPECT_NE(readText(root_ / "config" / "TernBox" / "Tern.conf").find(newest.string()),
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
    const std::string streams = probe(temps.front(), "stream=codec_name,nb_read_frames", true);
    EXPECT_NE(streams.find("codec_name=h264"), std::string::npos) << streams;
    const auto at = streams.find("nb_read_frames=");
    ASSERT_NE(at, std::string::npos) << streams;
    // About four seconds at 15 frames a second, less what the encoder still held.
    EXPECT_GT(std::atoi(streams.c_str() + at + 15), 20) << streams;
    EXPECT_EQ(decodeErrors(temps.front()).exitCode, 0);
}

}  // namespace
