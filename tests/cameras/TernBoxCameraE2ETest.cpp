// The real program as other programs see it through PipeWire: started in an X server of its
// own inside a PipeWire session of the test's own, its camera is listed by pw-dump, GStreamer's
// pipewiresrc receives the picture its channel holds, and the camera goes when the program does.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "CameraTestSupport.h"
#include "PipeWireCameraOutput.h"
#include "PipeWireSession.h"

namespace {

using namespace std::chrono_literals;

TEST(TernBoxCameraE2E, TheProgramsCameraCarriesTheChannelsPictureAndGoesWithIt) {
    TempDir scratch;
    PipeWireSession session;
    ASSERT_TRUE(session.ok()) << session.error();

    // The X server picks a free display and writes its number on standard output.
    auto xvfb = cameratest::start("Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0",
                                           "1280x1024x24", "-nolisten", "tcp"});
    const std::optional<std::string> display = xvfb->readLine(20s);
    ASSERT_TRUE(display && !display->empty()) << xvfb->error();
    const std::string home = scratch.file("home");
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    const std::pair<const char*, std::string> environment[] = {
        {"DISPLAY", ":" + *display},
        {"HOME", home},
        {"QT_QPA_PLATFORM", "xcb"},
        {"TERNBOX_TEST_DEVICES", "1"},
        {"TERNBOX_VCAM_SUFFIX", "_camera_e2e" + std::to_string(::getpid())}};
    for (const auto& [name, value] : environment)
        ::setenv(name, value.c_str(), 1);

    auto program = std::make_unique<ChildProcess>(std::vector<std::string>{TERNBOX_EXE});
    ASSERT_TRUE(program->started());
    const auto props = session.nodeProperties(PipeWireCameraOutput::NodeName, 60000);
    ASSERT_FALSE(props.empty()) << "TernBox's camera did not appear";
    EXPECT_EQ(props.at("node.description"), "TernBox");
    EXPECT_EQ(props.at("media.class"), "Video/Source");

    const std::string snapshot = scratch.file("channel.png");
    const cameratest::Run reader =
        cameratest::run(TERNBOX_READER, {"--timeout", "30", "snapshot", snapshot, "--wait-frame"});
    ASSERT_EQ(reader.status, 0) << reader.error;
    const std::string frames = scratch.file("pipewire.bgr");
    const cameratest::Run client = cameratest::run(
        "gst-launch-1.0",
        {"-q", "pipewiresrc", std::string("target-object=") + PipeWireCameraOutput::NodeName,
         "num-buffers=30", "!", "video/x-raw,format=BGRx", "!", "videoconvert", "!",
         "video/x-raw,format=BGR", "!", "filesink", "location=" + frames});
    ASSERT_EQ(client.status, 0) << client.error;

    // The placeholder picture stands still, so every frame is what the channel holds, byte for
    // byte in BGRx.
    const cv::Mat channel = cv::imread(snapshot, cv::IMREAD_COLOR);
    ASSERT_EQ(channel.cols, cameratest::Width);
    ASSERT_EQ(channel.rows, cameratest::Height);
    auto received = cameratest::splitFrames(cameratest::readFile(frames));
    ASSERT_EQ(received.size(), 30u);
    for (std::size_t i = 0; i < received.size(); ++i) {
        const cv::Mat frame(cameratest::Height, cameratest::Width, CV_8UC3, received[i].data());
        EXPECT_EQ(cv::norm(frame, channel, cv::NORM_INF), 0) << "frame " << i;
    }

    program->kill(SIGTERM);
    EXPECT_TRUE(program->wait(20s));
    EXPECT_TRUE(session.nodeGone(PipeWireCameraOutput::NodeName, 20000))
        << "the camera stayed after the program went";
    for (const auto& entry : environment)
        ::unsetenv(entry.first);
}

}  // namespace
