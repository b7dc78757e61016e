// TernBox's PipeWire camera seen by real PipeWire clients: pw-dump and GStreamer's own
// pipewiresrc, against daemons this test starts in a session of its own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "CameraTestSupport.h"
#include "PipeWireCameraOutput.h"
#include "PipeWireClient.h"
#include "PipeWireSession.h"
#include "WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using cameratest::CornerPump;

constexpr int Fps = 15;

// 30 frames from the camera through pipewiresrc, taken in |format| and written as BGR.
cameratest::Run readThroughPipewiresrc(const std::string& file, const std::string& format,
                                       int frames = 30) {
    return cameratest::run(
        "gst-launch-1.0",
        {"-q", "pipewiresrc", std::string("target-object=") + PipeWireCameraOutput::NodeName,
         "num-buffers=" + std::to_string(frames), "!",
         "video/x-raw,format=" + format + ",width=640,height=480", "!", "videoconvert", "!",
         "video/x-raw,format=BGR", "!", "filesink", "location=" + file},
        60000);
}

void expectCornerFrames(const std::string& file, std::size_t wanted, const std::string& what) {
    const auto frames = cameratest::splitFrames(cameratest::readFile(file));
    ASSERT_GE(frames.size(), wanted) << what;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::string why;
        // YUV at 8 bits and back moves a pure colour by a few steps.
        ASSERT_TRUE(cameratest::showsCorners(frames[i], 12, &why))
            << what << " frame " << i << ": " << why;
    }
}

// Open descriptors other than PipeWire's buffer memory, whose count follows whatever the node
// negotiated last; a client left behind in any part would add a hundred of them.
int openDescriptors(std::string* list = nullptr) {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (dirent* entry = ::readdir(dir)) {
            char target[256] = {};
            const std::string path = std::string("/proc/self/fd/") + entry->d_name;
            if (::readlink(path.c_str(), target, sizeof target - 1) > 0 &&
                std::strstr(target, "pipewire-memfd") != nullptr)
                continue;
            if (list != nullptr)
                *list += std::string(entry->d_name) + " " + target + "\n";
            ++count;
        }
        ::closedir(dir);
    }
    return count;
}

class PipeWireCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = std::make_unique<PipeWireSession>();
        ASSERT_TRUE(session_->ok()) << session_->error();
        pump_ = std::make_unique<CornerPump>(Fps);
        output_ = std::make_unique<PipeWireCameraOutput>();
        pump_->pump.addOutput(output_.get());
        ASSERT_EQ(pump_->pump.start(), 0);
    }

    void TearDown() override {
        if (pump_) {
            pump_->pump.stop();
            pump_->pump.removeOutput(output_.get());
        }
        output_.reset();
        pump_.reset();
        session_.reset();
    }

    TempDir scratch_;
    std::unique_ptr<PipeWireSession> session_;
    std::unique_ptr<CornerPump> pump_;
    std::unique_ptr<PipeWireCameraOutput> output_;
};

TEST_F(PipeWireCameraTest, PwDumpListsTheCameraNode) {
    const auto props = session_->nodeProperties(PipeWireCameraOutput::NodeName, 20000);
    ASSERT_FALSE(props.empty()) << "no node named " << PipeWireCameraOutput::NodeName;
    const std::pair<const char*, const char*> expected[] = {{"media.class", "Video/Source"},
                                                            {"media.role", "Camera"},
                                                            {"node.description", "TernBox"},
                                                            {"node.name", "ternbox-camera"}};
    for (const auto& [key, value] : expected) {
        const auto found = props.find(key);
        ASSERT_NE(found, props.end()) << key;
        EXPECT_EQ(found->second, value) << key;
    }
    EXPECT_TRUE(output_->isConnected());
}

// Each format the node offers reaches GStreamer's own PipeWire element with the picture intact.
class PipeWireCameraFormatTest : public PipeWireCameraTest,
                                 public ::testing::WithParamInterface<const char*> {};

TEST_P(PipeWireCameraFormatTest, PipewiresrcReceivesThePicture) {
    ASSERT_FALSE(session_->nodeProperties(PipeWireCameraOutput::NodeName, 20000).empty());
    const std::string file = scratch_.file("frames.bgr");
    const cameratest::Run run = readThroughPipewiresrc(file, GetParam());
    ASSERT_EQ(run.status, 0) << run.error;
    expectCornerFrames(file, 30, GetParam());
    EXPECT_GE(output_->stats().framesSent, 30u);
}

INSTANTIATE_TEST_SUITE_P(Formats, PipeWireCameraFormatTest,
                         ::testing::Values("YUY2", "I420", "BGRx"));

TEST_F(PipeWireCameraTest, TheNodeComesBackAfterTheDaemonRestarts) {
    ASSERT_FALSE(session_->nodeProperties(PipeWireCameraOutput::NodeName, 20000).empty());
    const std::uint64_t connections = output_->stats().connections;
    session_->stopDaemons();
    ASSERT_TRUE(waitUntil([&] { return !output_->isConnected(); }, 20s, 20ms));
    ASSERT_TRUE(session_->startDaemons()) << session_->error();
    ASSERT_FALSE(session_->nodeProperties(PipeWireCameraOutput::NodeName, 20000).empty())
        << "the node did not come back";
    EXPECT_GT(output_->stats().connections, connections);
    const std::string file = scratch_.file("after-restart.bgr");
    const cameratest::Run run = readThroughPipewiresrc(file, "YUY2");
    ASSERT_EQ(run.status, 0) << run.error;
    expectCornerFrames(file, 30, "after the restart");
}

// One client links to the camera, takes one frame and goes.
bool takeOneFrame() {
    std::atomic<bool> got{false};
    PipeWireClient client(0, [&](const std::uint8_t*, std::uint32_t, int) { got = true; });
    return client.connected() && waitUntil([&] { return got.load(); }, 10s, 20ms);
}

TEST_F(PipeWireCameraTest, AHundredClientsComeAndGoWithoutLeakOrStall) {
    ASSERT_FALSE(session_->nodeProperties(PipeWireCameraOutput::NodeName, 20000).empty());
    // The first client settles what PipeWire keeps for the rest of the process.
    ASSERT_TRUE(takeOneFrame());
    std::string before;
    const int descriptors = openDescriptors(&before);
    const auto ticksBefore = pump_->pump.tickStats().ticks;
    const std::uint64_t sentBefore = output_->stats().framesSent;
    int served = 0;
    for (int i = 0; i < 100; ++i)
        served += takeOneFrame() ? 1 : 0;

    EXPECT_EQ(served, 100);
    // The node lets go of a departed client's link on its own thread, soon after the client.
    std::string after;
    EXPECT_TRUE(waitUntil([&] { return openDescriptors() <= descriptors; }, 10s, 20ms))
        << "descriptors left behind by the clients; before:\n"
        << before << "after:\n"
        << (openDescriptors(&after), after);
    EXPECT_GT(output_->stats().framesSent, sentBefore + 99);
    // The pump kept ticking all along, and the node still serves.
    EXPECT_GT(pump_->pump.tickStats().ticks, ticksBefore);
    const std::string file = scratch_.file("after-clients.bgr");
    const cameratest::Run run = readThroughPipewiresrc(file, "I420");
    ASSERT_EQ(run.status, 0) << run.error;
    expectCornerFrames(file, 30, "after a hundred clients");
}

// Without a daemon TernBox runs as before; a daemon that starts later gets the node.
TEST(PipeWireCameraLateDaemon, TheNodeAppearsWhenTheDaemonStartsLater) {
    PipeWireSession session;
    ASSERT_TRUE(session.ok()) << session.error();
    session.stopDaemons();
    CornerPump pump(Fps);
    auto output = std::make_unique<PipeWireCameraOutput>();
    pump.pump.addOutput(output.get());
    ASSERT_EQ(pump.pump.start(), 0);
    ASSERT_TRUE(waitUntil([&] { return pump.pump.tickStats().ticks >= 5; }, 20s, 20ms));
    EXPECT_FALSE(output->isConnected());
    EXPECT_EQ(output->stats().connections, 0u);
    ASSERT_TRUE(session.startDaemons()) << session.error();
    EXPECT_FALSE(session.nodeProperties(PipeWireCameraOutput::NodeName, 20000).empty());
    EXPECT_TRUE(waitUntil([&] { return output->isConnected(); }, 20s, 20ms));
    pump.pump.stop();
    pump.pump.removeOutput(output.get());
}

}  // namespace
