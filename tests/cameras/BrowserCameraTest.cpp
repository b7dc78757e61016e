// TernBox's camera where people use it: the real program, in an X server and a PipeWire session
// of the test's own with the desktop portal, opened by real headless browsers (Chromium and
// Firefox) through the portal as a meeting page opens a camera.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "BrowserCameraCheck.h"
#include "CameraTestSupport.h"
#include "PipeWireCameraOutput.h"
#include "PipeWireSession.h"
#include "WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using cameratest::Browser;
using cameratest::Rgb;

// Descriptors a process holds, and its resident memory in kB.
int openDescriptors(pid_t pid) {
    int count = 0;
    if (DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (::readdir(dir) != nullptr)
            ++count;
        ::closedir(dir);
    }
    return count - 2;
}

long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

class BrowserCamera : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<TempDir>();
        session_ = std::make_unique<PipeWireSession>();
        ASSERT_TRUE(session_->ok()) << session_->error();

        xvfb_ = cameratest::start("Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0",
                                           "1280x1024x24", "-nolisten", "tcp"});
        const std::optional<std::string> display = xvfb_->readLine(20s);
        ASSERT_TRUE(display && !display->empty()) << xvfb_->error();
        display_ = ":" + *display;

        const std::string home = scratch_->file("home");
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        suffix_ = "_browser" + std::to_string(::getpid());
        const std::pair<const char*, std::string> environment[] = {
            {"DISPLAY", display_},      {"HOME", home},
            {"QT_QPA_PLATFORM", "xcb"}, {"TERNBOX_TEST_DEVICES", "1"},
            {"TERNBOX_DEBUG", "1"},     {"TERNBOX_VCAM_SUFFIX", suffix_}};
        for (const auto& [name, value] : environment)
            ::setenv(name, value.c_str(), 1);
        ChildProcess::Options options;
        options.logPath = scratch_->file("ternbox.log");
        options.stopGently = true;
        options.dieWithTest = true;
        program_ = std::make_unique<ChildProcess>(std::vector<std::string>{TERNBOX_EXE}, options);
        ASSERT_TRUE(program_->started());
        ASSERT_FALSE(session_->nodeProperties(PipeWireCameraOutput::NodeName, 60000).empty())
            << "TernBox's camera did not appear";
        // The portal learns the cameras when it connects, as it does when a desktop starts.
        ASSERT_TRUE(session_->startPortal(display_)) << session_->error();
        ready_ = true;
    }

    static void TearDownTestSuite() {
        if (program_) {
            program_->kill(SIGTERM);
            program_->wait(20s);
        }
        program_.reset();
        session_.reset();
        xvfb_.reset();
        scratch_.reset();
        for (const char* name :
             {"DISPLAY", "HOME", "QT_QPA_PLATFORM", "TERNBOX_TEST_DEVICES", "TERNBOX_VCAM_SUFFIX"})
            ::unsetenv(name);
    }

    void SetUp() override { ASSERT_TRUE(ready_) << "the session could not be set up"; }

    // The channel's picture as its reader sees it, upright BGR.
    static std::vector<std::uint8_t> channelPicture() {
        const std::string png = scratch_->file("channel.png");
        const cameratest::Run reader =
            cameratest::run(TERNBOX_READER, {"--timeout", "30", "snapshot", png, "--wait-frame"});
        EXPECT_EQ(reader.status, 0) << reader.error;
        const cv::Mat picture = cv::imread(png, cv::IMREAD_COLOR);
        if (picture.cols != cameratest::Width || picture.rows != cameratest::Height)
            return {};
        return std::vector<std::uint8_t>(picture.data, picture.data + picture.total() * 3);
    }

    // The end of what the program wrote to its output and error, for failure messages.
    static std::string programLog() {
        const std::vector<std::uint8_t> bytes = cameratest::readFile(scratch_->file("ternbox.log"));
        const std::size_t from = bytes.size() > 4000 ? bytes.size() - 4000 : 0;
        return std::string(bytes.begin() + std::ptrdiff_t(from), bytes.end());
    }

    // A page run in a fresh profile. Chromium's own PipeWire capture sometimes aborts on a race
    // check of its own when a capture starts while frames arrive (seen against plain GStreamer
    // nodes too); such a run, told by that check's message, is run once more.
    static cameratest::CameraCheck check(Browser browser, const std::string& query) {
        for (int attempt = 1;; ++attempt) {
            const std::string profile =
                scratch_->file(std::string(cameratest::nameOf(browser)) + std::to_string(++runs_));
            cameratest::CameraCheck result = cameratest::checkCamera(browser, profile, query);
            const bool captureAborted =
                result.log.find("video_capture_pipewire.cc") != std::string::npos &&
                result.log.find("RaceDetected") != std::string::npos;
            if (result.result == "ok" || !captureAborted || attempt == 2)
                return result;
            std::fprintf(stderr, "the browser's capture aborted on its own race check; again\n");
        }
    }

    static inline bool ready_ = false;
    static inline int runs_ = 0;
    static inline std::string display_, suffix_;
    static inline std::unique_ptr<TempDir> scratch_;
    static inline std::unique_ptr<PipeWireSession> session_;
    static inline std::unique_ptr<ChildProcess> xvfb_, program_;
};

// libwebrtc reads only entries whose format and size are single values.
TEST_F(BrowserCamera, TheNodeOffersOneFixedFormatPerEntryInOrderOfPreference) {
    const std::vector<std::string> expected = {
        "I420 640x480 15/1 bt601 16-235", "YUY2 640x480 15/1 bt601 16-235",
        "NV12 640x480 15/1 bt601 16-235", "BGRx 640x480 15/1"};
    EXPECT_EQ(session_->nodeFormats(PipeWireCameraOutput::NodeName), expected);
}

TEST_F(BrowserCamera, TheCameraPortalSeesTheCamera) {
    EXPECT_EQ(session_->isCameraPresent(), std::optional<bool>(true));
}

// The page finds "TernBox", opens it and sees the channel's picture: each quadrant's mean colour
// within a few levels (the browser scales nothing, but its YUV to RGB rounds its own way).
void expectTheChannelsPicture(const cameratest::CameraCheck& result,
                              const std::vector<std::uint8_t>& channel) {
    ASSERT_EQ(result.result, "ok") << result.log;
    EXPECT_NE(std::find(result.cameras.begin(), result.cameras.end(), "TernBox"),
              result.cameras.end());
    EXPECT_EQ(result.lines.count("SIZE") ? result.lines.at("SIZE") : "", "640x480");
    EXPECT_GT(result.fps, 0) << "no frames reached the page";
    ASSERT_FALSE(channel.empty());
    const auto expected = cameratest::quadrantMeans(channel);
    const char* names[] = {"top left", "top right", "bottom left", "bottom right"};
    for (int q = 0; q < 4; ++q) {
        const Rgb seen = result.quadrants[q], wanted = expected[q];
        EXPECT_LE(std::abs(seen.r - wanted.r), 3) << names[q] << " red";
        EXPECT_LE(std::abs(seen.g - wanted.g), 3) << names[q] << " green";
        EXPECT_LE(std::abs(seen.b - wanted.b), 3) << names[q] << " blue";
    }
}

TEST_F(BrowserCamera, ChromiumOpensTernBoxAndSeesTheChannelsPicture) {
    expectTheChannelsPicture(check(Browser::Chromium, "camera=TernBox&seconds=2"),
                             channelPicture());
}

TEST_F(BrowserCamera, FirefoxOpensTernBoxAndSeesTheChannelsPicture) {
    expectTheChannelsPicture(check(Browser::Firefox, "camera=TernBox&seconds=2"), channelPicture());
}

// Two browsers read the camera at the same time, as two meetings in two windows: both see the
// channel's picture at a rate they can use.
TEST_F(BrowserCamera, TwoBrowsersReadTheCameraAtOnce) {
    cameratest::CameraCheck firefox;
    std::thread second([&] { firefox = check(Browser::Firefox, "seconds=4"); });
    const cameratest::CameraCheck chromium = check(Browser::Chromium, "seconds=4");
    second.join();
    const std::vector<std::uint8_t> channel = channelPicture();
    expectTheChannelsPicture(chromium, channel);
    expectTheChannelsPicture(firefox, channel);
    EXPECT_GT(chromium.fps, 7.0);
    EXPECT_GT(firefox.fps, 7.0);
}

// Pages that open the camera, read it and close (a tab closed each time), one after another:
// TernBox keeps serving, its descriptors and memory come back to where they were, and the
// channel keeps its pace.
TEST_F(BrowserCamera, OpeningAndClosingRepeatedlyLeavesNothingBehind) {
    // A first run settles what PipeWire keeps for the rest of the process.
    ASSERT_EQ(check(Browser::Chromium, "seconds=1").result, "ok");
    const pid_t pid = program_->pid();
    const int descriptors = openDescriptors(pid);
    const long memory = residentKb(pid);

    for (int run = 0; run < 4; ++run) {
        const auto result = check(Browser::Chromium, "seconds=1");
        ASSERT_EQ(result.result, "ok") << "run " << run << "\n" << result.log;
    }

    EXPECT_TRUE(waitUntil([&] { return openDescriptors(pid) <= descriptors; }, 15s, 100ms))
        << "descriptors " << descriptors << " before, " << openDescriptors(pid) << " after";
    // Memory is allowed the slack of a few buffers, not a buffer per client.
    EXPECT_LT(residentKb(pid), memory + 16 * 1024) << "kB resident before: " << memory;
    // And the studio still publishes at its pace (loose bounds: the machine may be busy).
    const cameratest::Run rate = cameratest::run(TERNBOX_READER, {"rate", "15", "--timeout", "30"});
    ASSERT_EQ(rate.status, 0) << rate.error;
    const std::size_t at = rate.output.find("fps:");
    ASSERT_NE(at, std::string::npos) << rate.output;
    EXPECT_GT(std::stod(rate.output.substr(at + 4)), 7.0) << rate.output;
}

// The PipeWire daemon restarted: the camera comes back, and a page opened afterwards reads it.
TEST_F(BrowserCamera, TheCameraComesBackAfterTheDaemonRestarts) {
    session_->stopPortal();
    session_->stopDaemons();
    ASSERT_TRUE(session_->startDaemons()) << session_->error();
    ASSERT_FALSE(session_->nodeProperties(PipeWireCameraOutput::NodeName, 30000).empty())
        << "the camera did not come back";
    ASSERT_TRUE(session_->startPortal(display_)) << session_->error();
    const auto result = check(Browser::Chromium, "seconds=1");
    EXPECT_EQ(result.result, "ok") << result.log;
}

// The daemon restarted while a browser reads: the reading page loses the camera, TernBox puts
// its node back, and a page opened afterwards reads it again.
TEST_F(BrowserCamera, TheCameraComesBackAfterTheDaemonRestartsUnderAReadingBrowser) {
    std::thread reading([] {
        cameratest::checkCamera(Browser::Chromium, scratch_->file("cut"), "seconds=8", 20000);
    });
    // The page opens the camera within a few seconds and then reads for eight.
    std::this_thread::sleep_for(6s);
    session_->stopPortal();
    session_->stopDaemons();
    const bool restarted = session_->startDaemons();
    reading.join();
    ASSERT_TRUE(restarted) << session_->error();
    ASSERT_FALSE(session_->nodeProperties(PipeWireCameraOutput::NodeName, 30000).empty())
        << "the camera did not come back; the program said:\n"
        << programLog();
    ASSERT_TRUE(session_->startPortal(display_)) << session_->error();
    const auto result = check(Browser::Chromium, "seconds=1");
    EXPECT_EQ(result.result, "ok") << result.log;
}

// Last, as it ends the program: once TernBox has gone, a portal asked afresh finds no camera.
TEST_F(BrowserCamera, TheCameraPortalSeesNoCameraOnceTernBoxHasGone) {
    program_->kill(SIGTERM);
    ASSERT_TRUE(program_->wait(20s));
    ASSERT_TRUE(session_->nodeGone(PipeWireCameraOutput::NodeName, 20000));
    session_->stopPortal();
    ASSERT_TRUE(session_->startPortal(display_)) << session_->error();
    EXPECT_EQ(session_->isCameraPresent(), std::optional<bool>(false));
    const auto result = check(Browser::Chromium, "seconds=1");
    EXPECT_NE(result.result, "ok") << "a browser opened a camera that is gone";
}

}  // namespace
