// TernBox as a user and another program see it: the real program in a real X server (Xvfb) with
// a system tray (trayer), its window, its preview and its virtual-camera channel read by the
// channel reader in another process.
#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <regex>
#include <thread>

#include "WaitUntil.h"
#include "X11Probe.h"
#include "XSession.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where |needle| lies inside |haystack| (both BGR), if it does, allowing a difference of
// |tolerance| per byte.
std::optional<cv::Point> locate(const cv::Mat& haystack, const cv::Mat& needle, int tolerance,
                                cv::Rect ignore = {}) {
    auto close = [&](int x, int y, int nx, int ny) {
        if (ignore.contains(cv::Point(nx, ny)))
            return true;
        const auto a = haystack.at<cv::Vec3b>(y, x);
        const auto b = needle.at<cv::Vec3b>(ny, nx);
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a[c]) - int(b[c])) > tolerance)
                return false;
        return true;
    };
    for (int y = 0; y + needle.rows <= haystack.rows; ++y) {
        for (int x = 0; x + needle.cols <= haystack.cols; ++x) {
            bool candidate = true;
            // A sparse grid first: most positions fail at once.
            for (int ny = 0; ny < needle.rows && candidate; ny += 37)
                for (int nx = 0; nx < needle.cols && candidate; nx += 41)
                    candidate = close(x + nx, y + ny, nx, ny);
            if (!candidate)
                continue;
            for (int ny = 0; ny < needle.rows && candidate; ++ny)
                for (int nx = 0; nx < needle.cols && candidate; ++nx)
                    candidate = close(x + nx, y + ny, nx, ny);
            if (candidate)
                return cv::Point(x, y);
        }
    }
    return std::nullopt;
}

class TernBoxSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = std::make_unique<XSession>("ternbox-e2e");
        ASSERT_TRUE(session_->start({{"TERNBOX_TEST_DEVICES", "1"},
                                     {"TERNBOX_VCAM_SUFFIX", "_e2e" + std::to_string(getpid())}}))
            << "no X server could be started";
        probe_ = std::make_unique<X11Probe>(session_->display());
        ASSERT_TRUE(probe_->isOpen()) << "no connection to the X server";
        tray_ = session_->startTray(*probe_);
        ASSERT_TRUE(tray_) << "no system tray";

        program_ = session_->startProgram({TERNBOX_EXE}, "ternbox.log");
        ASSERT_TRUE(program_->started());
        ready_ = true;
    }

    void SetUp() override { ASSERT_TRUE(ready_) << "the X session could not be set up"; }

    static void TearDownTestSuite() {
        program_.reset();
        tray_.reset();
        probe_.reset();
        session_.reset();
    }

    static XID mainWindow() {
        const auto windows = probe_->windowsNamed("TernBox");
        return windows.size() == 1 ? windows.front() : 0;
    }

    static RunResult reader(const std::vector<std::string>& args) {
        std::vector<std::string> argv{TERNBOX_READER};
        argv.insert(argv.end(), args.begin(), args.end());
        return runCommand(argv, session_->env(), 60s);
    }

    static cv::Mat placeholder() { return cv::imread(TERNBOX_PLACEHOLDER_PNG, cv::IMREAD_COLOR); }

    static inline bool ready_ = false;
    // Where the preview lies in the main window, once it has been found.
    static inline std::optional<cv::Point> previewAt_;
    static inline std::unique_ptr<XSession> session_;
    static inline std::unique_ptr<ChildProcess> tray_, program_;
    static inline std::unique_ptr<X11Probe> probe_;
};

TEST_F(TernBoxSession, MainWindowShowsThePlaceholderInItsPreview) {
    ASSERT_TRUE(waitUntil([] { return mainWindow() && probe_->isViewable(mainWindow()); }, 60s))
        << "no window \"TernBox\"";
    const auto geometry = probe_->geometry(mainWindow());
    // At least 982: wider where the control panel's content needs it with the fonts in use.
    EXPECT_GE(geometry.width, 982);
    EXPECT_EQ(geometry.height, 648);

    const cv::Mat expected = placeholder();
    ASSERT_EQ(expected.cols, 640);
    std::optional<cv::Point> at;
    // The first frames may take a moment to reach the screen.
    // The open-camera button sits over the placeholder, centred across, around row 380.
    const cv::Rect button(320 - 26, 380 - 18, 52, 36);
    waitUntil(
        [&] { return (at = locate(probe_->grab(mainWindow()), expected, 2, button)).has_value(); },
        20s);
    ASSERT_TRUE(at) << "the placeholder is not on screen";
    EXPECT_LT(at->y, 648 - 480);
    previewAt_ = at;
}

TEST_F(TernBoxSession, VirtualCameraCarriesThePlaceholderLive) {
    const RunResult rate = reader({"rate", "30", "--timeout", "40"});
    ASSERT_EQ(rate.exitCode, 0) << rate.output;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(rate.output, match, std::regex(R"(fps:\s*([0-9.]+))")))
        << rate.output;
    // The program runs at 15 frames a second; the machine may be busy, so the bounds are loose.
    const double fps = std::stod(match[1]);
    EXPECT_GT(fps, 7.0);
    EXPECT_LT(fps, 22.0);

    const RunResult header = reader({"header"});
    ASSERT_EQ(header.exitCode, 0) << header.output;
    for (const char* line : {"state: 1", "width: 640", "height: 480", "imageSize: 921600"})
        EXPECT_NE(header.output.find(line), std::string::npos) << line << "\n" << header.output;

    const std::string png = (session_->root() / "channel.png").string();
    const RunResult snapshot = reader({"snapshot", png});
    ASSERT_EQ(snapshot.exitCode, 0) << snapshot.output;
    const cv::Mat picture = cv::imread(png, cv::IMREAD_COLOR);
    const cv::Mat expected = placeholder();
    ASSERT_EQ(picture.size(), expected.size());
    EXPECT_EQ(cv::norm(picture, expected, cv::NORM_INF), 0.0) << "the channel shows something else";
}

TEST_F(TernBoxSession, OpenCameraButtonPutsTheCameraIntoTheChannel) {
    ASSERT_TRUE(previewAt_) << "the preview was not found";
    const auto window = probe_->geometry(mainWindow());
    probe_->click(window.x + previewAt_->x + 320, window.y + previewAt_->y + 380, 1);

    // The test camera draws red above blue; the reader's picture is upright.
    const std::string png = (session_->root() / "camera.png").string();
    cv::Mat picture;
    const bool camera = waitUntil(
        [&] {
            if (reader({"snapshot", png, "--wait-frame"}).exitCode != 0)
                return false;
            picture = cv::imread(png, cv::IMREAD_COLOR);
            if (picture.empty())
                return false;
            const cv::Vec3b top = picture.at<cv::Vec3b>(120, 320);
            const cv::Vec3b bottom = picture.at<cv::Vec3b>(360, 320);
            return top[2] > 200 && top[0] < 60 && bottom[0] > 200 && bottom[2] < 60;
        },
        30s);
    ASSERT_TRUE(camera) << "the channel does not show the test camera";

    // The preview shows the camera too, with the button gone.
    EXPECT_TRUE(waitUntil(
        [] {
            const cv::Mat screen = probe_->grab(mainWindow());
            const cv::Vec3b where = screen.at<cv::Vec3b>(previewAt_->y + 380, previewAt_->x + 320);
            return where[0] > 200 && where[2] < 60;
        },
        10s))
        << "the preview does not show the camera where the button was";
}

TEST_F(TernBoxSession, SecondStartBringsTheWindowBackAndExitsZero) {
    ASSERT_TRUE(mainWindow());
    probe_->requestClose(mainWindow());
    ASSERT_TRUE(waitUntil([] { return !probe_->isViewable(mainWindow()); }, 10s))
        << "closing did not hide the window";
    EXPECT_TRUE(program_->isRunning()) << "closing the window ended the program";

    const auto second = session_->startProgram({TERNBOX_EXE}, "second.log");
    const auto code = second->wait(30s);
    ASSERT_TRUE(code) << "the second start did not end";
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(waitUntil([] { return mainWindow() && probe_->isViewable(mainWindow()); }, 10s))
        << "the window did not come back";
    EXPECT_EQ(probe_->windowsNamed("TernBox").size(), 1u);

    // After it the tray icon still works: a click sends the window to the tray, the next
    // brings it back.
    std::vector<XID> icons;
    ASSERT_TRUE(waitUntil(
        [&] { return !(icons = probe_->smallWindowsOfClass("ternbox", 64)).empty(); }, 10s))
        << "no tray icon";
    const auto icon = probe_->geometry(icons.front());
    probe_->click(icon.x + icon.width / 2, icon.y + icon.height / 2, 1);
    EXPECT_TRUE(waitUntil([] { return !probe_->isViewable(mainWindow()); }, 10s))
        << "a click on the tray icon did not send the window to the tray";
    std::this_thread::sleep_for(600ms);
    probe_->click(icon.x + icon.width / 2, icon.y + icon.height / 2, 1);
    EXPECT_TRUE(waitUntil([] { return probe_->isViewable(mainWindow()); }, 10s))
        << "a click on the tray icon did not bring the window back";
}

TEST_F(TernBoxSession, SecondStartSaysSoWhenTheRunningOneDoesNotAnswer) {
    ASSERT_TRUE(mainWindow());
    program_->kill(SIGSTOP);
    const auto second = session_->startProgram({TERNBOX_EXE}, "unanswered.log");
    const bool said =
        waitUntil([] { return !probe_->windowsNamed("TernBox 未响应").empty(); }, 30s);
    const auto box = probe_->windowsNamed("TernBox 未响应");
    if (!box.empty())
        probe_->requestClose(box.front());
    const auto code = second->wait(30s);
    program_->kill(SIGCONT);
    EXPECT_TRUE(said) << "no window says that TernBox does not answer";
    ASSERT_TRUE(code) << "the second start did not end";
    EXPECT_EQ(*code, 1);
    std::ifstream log(session_->root() / "unanswered.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("TernBox is running but not answering"), std::string::npos) << text;
    EXPECT_TRUE(program_->isRunning());
}

TEST_F(TernBoxSession, TrayMenuQuitEndsTheProgram) {
    std::vector<XID> icons;
    ASSERT_TRUE(waitUntil(
        [&] { return !(icons = probe_->smallWindowsOfClass("ternbox", 64)).empty(); }, 10s))
        << "no tray icon";
    const auto icon = probe_->geometry(icons.front());
    // The keys go to the menu once it is open; "退出" is its last entry, one step up. A
    // right-click that opened nothing (seen now and then right after the program was stopped
    // and continued by the test before) is given again, as a user would.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        probe_->click(icon.x + icon.width / 2, icon.y + icon.height / 2, 3);
        opened = waitUntil([&] { return !probe_->popupsOfClass("ternbox").empty(); }, 4s);
    }
    ASSERT_TRUE(opened) << "the tray menu did not open";
    probe_->pressKey("Up");
    probe_->pressKey("Return");
    const auto code = program_->wait(20s);
    ASSERT_TRUE(code) << "the program still runs";
    EXPECT_EQ(*code, 0);
}

}  // namespace
