// TernBox's PipeWire camera seen by real PipeWire clients: pw-dump and GStreamer's own
// pipewiresrc, against daemons this test starts in a session of its own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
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

// Every frame shows the four corners upright. GStreamer's own conversion back from 8-bit YUV
// moves saturated colours by a few levels (its round trip of pure green through I420 gives 249),
// so colours are held loosely here; the node's exact bytes are checked by the YUV test below.
void expectCornerFrames(const std::string& file, std::size_t wanted, const std::string& what,
                        int tolerance = 12) {
    const auto frames = cameratest::splitFrames(cameratest::readFile(file));
    ASSERT_GE(frames.size(), wanted) << what;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::string why;
        ASSERT_TRUE(cameratest::showsCorners(frames[i], tolerance, &why))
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

struct Yuv {
    int y, u, v;
};

// The corner picture's colours in BT.601 limited range, as the node states its YUV formats.
const std::pair<cameratest::Rgb, Yuv> CornerYuv[] = {{cameratest::TopLeft, {82, 90, 240}},
                                                     {cameratest::TopRight, {144, 54, 34}},
                                                     {cameratest::BottomLeft, {41, 240, 110}},
                                                     {cameratest::BottomRight, {235, 128, 128}}};

// The samples at upright (x, y) of a frame in |format|.
Yuv yuvAt(const std::vector<std::uint8_t>& frame, const std::string& format, int x, int y) {
    const std::size_t w = cameratest::Width, h = cameratest::Height, luma = w * h;
    if (format == "YUY2") {
        const std::uint8_t* pair = &frame[y * w * 2 + (x & ~1) * 2];
        return {pair[(x & 1) * 2], pair[1], pair[3]};
    }
    const std::size_t chroma = (y / 2) * (w / 2) + x / 2;
    if (format == "NV12")
        return {frame[y * w + x], frame[luma + chroma * 2], frame[luma + chroma * 2 + 1]};
    return {frame[y * w + x], frame[luma + chroma], frame[luma + luma / 4 + chroma]};
}

// The node's own bytes, taken by pipewiresrc without conversion: each YUV format carries the
// corner colours as BT.601 limited range states them.
class PipeWireCameraYuvTest : public PipeWireCameraTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(PipeWireCameraYuvTest, TheBytesAreBt601LimitedRange) {
    ASSERT_FALSE(session_->nodeProperties(PipeWireCameraOutput::NodeName, 20000).empty());
    const std::string format = GetParam();
    const std::string file = scratch_.file("raw." + format);
    const cameratest::Run run = cameratest::run(
        "gst-launch-1.0",
        {"-q", "pipewiresrc", std::string("target-object=") + PipeWireCameraOutput::NodeName,
         "num-buffers=5", "!", "video/x-raw,format=" + format + ",width=640,height=480", "!",
         "filesink", "location=" + file},
        60000);
    ASSERT_EQ(run.status, 0) << run.error;
    const std::vector<std::uint8_t> bytes = cameratest::readFile(file);
    const std::size_t frameBytes = format == "YUY2" ? 640 * 480 * 2 : 640 * 480 * 3 / 2;
    ASSERT_GE(bytes.size(), frameBytes);
    const std::vector<std::uint8_t> frame(bytes.end() - frameBytes, bytes.end());
    const int spots[4][2] = {{160, 120}, {480, 120}, {160, 360}, {480, 360}};
    for (int i = 0; i < 4; ++i) {
        const Yuv seen = yuvAt(frame, format, spots[i][0], spots[i][1]);
        const Yuv& wanted = CornerYuv[i].second;
        EXPECT_NEAR(seen.y, wanted.y, 1) << format << " corner " << i;
        EXPECT_NEAR(seen.u, wanted.u, 1) << format << " corner " << i;
        EXPECT_NEAR(seen.v, wanted.v, 1) << format << " corner " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PipeWireCameraYuvTest, ::testing::Values("I420", "YUY2", "NV12"));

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
                         ::testing::Values("I420", "YUY2", "NV12", "BGRx"));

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

// The daemon goes while a client streams from the node, ended politely or killed outright: the
// node's connection then breaks with unsent buffers on both sides, which the system reports as
// a reset connection rather than a closed one. The node comes back either way.
class PipeWireCameraDaemonLossTest : public PipeWireCameraTest,
                                     public ::testing::WithParamInterface<int> {};

TEST_P(PipeWireCameraDaemonLossTest, TheNodeComesBackAfterTheDaemonGoesUnderAReader) {
    ASSERT_FALSE(session_->nodeProperties(PipeWireCameraOutput::NodeName, 20000).empty());
    auto reader = cameratest::start(
        "gst-launch-1.0",
        {"-q", "pipewiresrc", std::string("target-object=") + PipeWireCameraOutput::NodeName, "!",
         "video/x-raw,format=YUY2", "!", "fakesink"});
    ASSERT_TRUE(waitUntil([&] { return output_->stats().framesSent >= 10; }, 30s, 20ms))
        << reader->error();
    const std::uint64_t connections = output_->stats().connections;
    session_->stopDaemons(GetParam());
    ASSERT_TRUE(waitUntil([&] { return !output_->isConnected(); }, 20s, 20ms));
    reader->kill(SIGKILL);
    reader->wait(10s);
    ASSERT_TRUE(session_->startDaemons()) << session_->error();
    ASSERT_FALSE(session_->nodeProperties(PipeWireCameraOutput::NodeName, 20000).empty())
        << "the node did not come back";
    EXPECT_GT(output_->stats().connections, connections);
    const std::string file = scratch_.file("after-loss.bgr");
    const cameratest::Run run = readThroughPipewiresrc(file, "I420");
    ASSERT_EQ(run.status, 0) << run.error;
    expectCornerFrames(file, 30, "after the daemon went under a reader");
}

INSTANTIATE_TEST_SUITE_P(Signals, PipeWireCameraDaemonLossTest, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGKILL ? "Killed" : "Ended");
                         });

// A client that negotiated and then stops taking buffers (stopped in the middle by SIGSTOP):
// the node sends or drops each frame without waiting, and the pump keeps its pace.
TEST_F(PipeWireCameraTest, AClientThatStopsTakingBuffersOnlyCostsItsFrames) {
    ASSERT_FALSE(session_->nodeProperties(PipeWireCameraOutput::NodeName, 20000).empty());
    auto client = cameratest::start(
        "gst-launch-1.0",
        {"-q", "pipewiresrc", std::string("target-object=") + PipeWireCameraOutput::NodeName, "!",
         "video/x-raw,format=I420", "!", "fakesink"});
    ASSERT_TRUE(waitUntil([&] { return output_->stats().framesSent >= 10; }, 30s, 20ms))
        << client->error();
    client->kill(SIGSTOP);
    const auto ticksBefore = pump_->pump.tickStats().ticks;
    const auto handled = [&] {
        const PipeWireCameraOutput::Stats stats = output_->stats();
        return stats.framesSent + stats.framesDropped;
    };
    const std::uint64_t handledBefore = handled();
    // Long enough for the client's few buffers to run out several times over.
    EXPECT_TRUE(waitUntil([&] { return pump_->pump.tickStats().ticks >= ticksBefore + 3 * Fps; },
                          20s, 20ms))
        << "the pump stalled behind a client that takes nothing";
    EXPECT_GE(handled(), handledBefore + 2 * Fps) << "frames were held back, not sent or dropped";
    client->kill(SIGCONT);
    client->kill(SIGTERM);
    client->wait(10s);
    // The node still serves the next client.
    const std::string file = scratch_.file("after-stalled-client.bgr");
    const cameratest::Run run = readThroughPipewiresrc(file, "YUY2");
    ASSERT_EQ(run.status, 0) << run.error;
    expectCornerFrames(file, 30, "after a client that stalled");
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
