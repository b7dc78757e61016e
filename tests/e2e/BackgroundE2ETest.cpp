// The background effect in the real program: TernBox runs in its own X server with the test
// camera filming the astronaut portrait, starts from stored background settings, and its
// virtual-camera channel (read by the channel reader in another process) shows the background
// blurred behind a sharp person; with an unusable model the same start shows the picture as
// filmed. TERNBOX_E2E_SCREENSHOTS=dir keeps a screenshot of the window and the channel's picture.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QSettings>
#include <QString>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "AstronautScene.h"
#include "WaitUntil.h"
#include "X11Probe.h"
#include "XSession.h"

namespace {

namespace fs = std::filesystem;

// In the window: the control panel's effect tab, and the effect page's background button.
const cv::Point kEffectTab(750, 70);
const cv::Point kBackgroundButton(934, 122);
using namespace std::chrono_literals;

using astronaut::kFace;
using astronaut::kShuttle;
using astronaut::sharpness;

cv::Mat astronautCanvas() {
    return astronaut::canvas(ASTRONAUT_PNG);
}

class BackgroundE2E : public ::testing::Test {
protected:
    void start(const std::string& model) {
        session_ = std::make_unique<XSession>("ternbox-background-e2e");
        Environment extra = {{"TERNBOX_TEST_DEVICES", "1"},
                             {"TERNBOX_TEST_CAMERA_PICTURE", ASTRONAUT_PNG},
                             {"TERNBOX_VCAM_SUFFIX", "_background_e2e" + std::to_string(getpid())}};
        if (!model.empty())
            extra["TERNBOX_SEGMENTATION_MODEL"] = model;
        ASSERT_TRUE(session_->start(extra)) << "no X server could be started";
        probe_ = std::make_unique<X11Probe>(session_->display());
        ASSERT_TRUE(probe_->isOpen());
        {
            QSettings store(QString::fromStdString(
                                (session_->root() / "config" / "TernBox" / "Tern.conf").string()),
                            QSettings::IniFormat);
            store.setValue(QStringLiteral("background/mode"), QStringLiteral("blur"));
            store.setValue(QStringLiteral("background/strength"), 80);
        }
        program_ = session_->startProgram({TERNBOX_EXE}, "ternbox.log");
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto windows = probe_->windowsNamed("TernBox");
                window_ = windows.size() == 1 ? windows.front() : 0;
                return window_ && probe_->isViewable(window_);
            },
            60s));
        // The open-camera button over the placeholder picture, as in the other sessions.
        std::this_thread::sleep_for(2s);
        const auto geometry = probe_->geometry(window_);
        probe_->click(geometry.x + 13 + 320, geometry.y + 47 + 380, 1);
    }

    cv::Mat snapshot() {
        const std::string png = (session_->root() / "seen.png").string();
        const RunResult result =
            runCommand({TERNBOX_READER, "snapshot", png, "--wait-frame"}, session_->env(), 60s);
        return result.exitCode == 0 ? cv::imread(png, cv::IMREAD_COLOR) : cv::Mat();
    }

    void keep(const std::string& name, const cv::Mat& picture) {
        if (const char* dir = std::getenv("TERNBOX_E2E_SCREENSHOTS");
            dir && *dir && !picture.empty())
            cv::imwrite((fs::path(dir) / name).string(), picture);
    }

    std::unique_ptr<XSession> session_;
    std::unique_ptr<X11Probe> probe_;
    std::unique_ptr<ChildProcess> program_;
    XID window_ = 0;
};

TEST_F(BackgroundE2E, StoredBlurSoftensTheBackgroundBehindASharpPerson) {
    start("");
    const cv::Mat plain = astronautCanvas();
    cv::Mat seen;
    const bool blurred = waitUntil(
        [&] {
            seen = snapshot();
            return !seen.empty() && sharpness(seen, kShuttle) < 0.5 * sharpness(plain, kShuttle);
        },
        90s);
    ASSERT_TRUE(blurred) << "the channel does not show the background blurred";
    EXPECT_GT(sharpness(seen, kFace), 0.8 * sharpness(plain, kFace));
    keep("background-channel.png", seen);
    keep("background-window.png", probe_->grab(window_));
    if (std::getenv("TERNBOX_E2E_SCREENSHOTS")) {
        // The effect tab of the control panel, then its background button.
        const auto geometry = probe_->geometry(window_);
        probe_->click(geometry.x + kEffectTab.x, geometry.y + kEffectTab.y, 1);
        std::this_thread::sleep_for(2s);
        keep("effect-page.png", probe_->grab(window_));
        probe_->click(geometry.x + kBackgroundButton.x, geometry.y + kBackgroundButton.y, 1);
        std::this_thread::sleep_for(2s);
        keep("background-page.png", probe_->grab(window_));
    }
}

TEST_F(BackgroundE2E, UnusableModelLeavesThePictureAsFilmed) {
    const std::string truncated =
        (fs::temp_directory_path() / ("ternbox-cut-" + std::to_string(getpid()) + ".onnx"))
            .string();
    {
        std::ifstream in(SEGMENTATION_MODEL, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    start(truncated);
    const cv::Mat plain = astronautCanvas();
    cv::Mat seen;
    // The camera's picture arrives unchanged; the stored blur never takes effect.
    const bool filmed = waitUntil(
        [&] {
            seen = snapshot();
            if (seen.empty())
                return false;
            cv::Mat difference;
            cv::absdiff(seen, plain, difference);
            return cv::mean(difference)[0] < 3;
        },
        90s);
    fs::remove(truncated);
    EXPECT_TRUE(filmed) << "the channel does not show the camera's picture";
    std::this_thread::sleep_for(1s);
    seen = snapshot();
    ASSERT_FALSE(seen.empty());
    EXPECT_GT(sharpness(seen, kShuttle), 0.9 * sharpness(plain, kShuttle));
}

}  // namespace
