/*
 * Runs the ternbox-vcamread tool end to end against a virtual-camera channel and checks its exit
 * status and its "name: value" output. Tests open a channel in this process or start the helper
 * process as the writer, then run the tool through the fixture. PacedWriter keeps frames arriving
 * on a thread of its own while the tool waits; it holds a reference to the channel, so it is
 * declared after the channel and destroyed first. The parameterized suite checks each usage error,
 * missing frame and timeout by exit status and by a fragment of the message.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "TestFrames.h"
#include "VCamChannel.h"
#include "VCamFixture.h"

using namespace std::chrono_literals;

namespace {

// Publishes a numbered picture every |interval| on a thread of its own until destroyed.
class PacedWriter {
public:
    // The thread starts inside the initializer list, so stop_ must already exist when it runs;
    // declaring stop_ before thread_ makes it so. Each frame carries the channel's last frame
    // number plus one, so numbers climb by one per write.
    PacedWriter(VCamChannel& channel, std::chrono::milliseconds interval)
        : thread_([this, &channel, interval] {
            std::vector<std::uint8_t> frame;
            while (!stop_) {
                testframes::fill(frame, channel.header().frameNumber + 1);
                channel.write(frame.data(), int(frame.size()));
                std::this_thread::sleep_for(interval);
            }
        }) {}
    // The thread sees stop_ within one interval, so destruction can take up to one interval before
    // join returns.
    ~PacedWriter() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

using VCamReadToolTest = VCamFixture;

// At 50 ms apart the writer publishes about 20 frames a second, so counting 20 new frames takes
// about one second.
TEST_F(VCamReadToolTest, RateCountsFramesAndMeasuresTheirRate) {
    VCamChannel channel;
    ASSERT_TRUE(channel.open(640, 480));
    PacedWriter writer(channel, 50ms);
    const ToolRun run = runTool({"rate", "20", "--timeout", "60"});
    ASSERT_EQ(run.status, 0) << run.error;
    auto values = fields(run.output);
    EXPECT_EQ(values["frames"], "20");
    // About 20 a second; loose bounds for a busy machine.
    const double fps = std::stod(values["fps"]);
    EXPECT_GT(fps, 4.0);
    EXPECT_LT(fps, 40.0);
}

// The reader starts before any channel exists and must first report that it is waiting. The first
// writer gives only 10 frames before it is killed and the reader needs 30, so the reader can
// finish only by following the second writer's 60 frames.
TEST_F(VCamReadToolTest, ReaderWaitsForTheChannelAndFollowsARestartedWriter) {
    auto reader = startTool({"rate", "30", "--timeout", "120"});
    ASSERT_TRUE(reader->waitForError("waiting for the virtual-camera channel", 20s))
        << reader->error();

    auto first = startHelper({"writer"}, "open");
    ASSERT_TRUE(reader->waitForError("reading channel", 20s)) << reader->error();
    ASSERT_TRUE(first->writeLine("write 10 20"));
    ASSERT_EQ(first->readLine(20s).value_or(""), "done 10");
    // Too few frames for the reader: it can only finish on the next writer's frames.
    first->kill(SIGKILL);
    // A child ended by a signal is reported as 128 plus the signal number; for SIGKILL (9) that is
    // 137.
    ASSERT_EQ(first->wait(20s), 128 + SIGKILL);

    auto second = startHelper({"writer"}, "open");
    ASSERT_TRUE(second->writeLine("write 60 20"));
    ASSERT_EQ(second->readLine(60s).value_or(""), "done 60");
    ASSERT_EQ(reader->wait(60s), 0) << reader->error();
    EXPECT_NE(reader->error().find("the writer restarted"), std::string::npos) << reader->error();
    const auto values = fields(reader->output());
    ASSERT_EQ(values.count("frames"), 1u) << reader->output();
    // At least 30, as frames from both writers may be counted.
    EXPECT_GE(std::stoi(values.at("frames")), 30);
}

// Frame 1 is published before the tool starts; with --wait-frame the tool must save a newer one,
// so the number it reports is at least 2.
TEST_F(VCamReadToolTest, SnapshotWithWaitFrameSavesANewerFrameUpright) {
    VCamChannel channel;
    ASSERT_TRUE(channel.open(640, 480));
    const std::vector<std::uint8_t> first = testframes::make(1);
    channel.write(first.data(), int(first.size()));

    const std::string png = scratch("next.png");
    auto tool = startTool({"snapshot", png, "--wait-frame", "--timeout", "60"});
    ToolRun run;
    {
        // Scoped so the writer thread stops before the channel, declared earlier, is destroyed.
        PacedWriter writer(channel, 40ms);
        run.status = tool->wait(60s);
    }
    ASSERT_EQ(run.status, 0) << tool->error();
    // "snapshot: FILE (640 x 480, frame N)"
    const std::string& said = tool->output();
    const std::size_t at = said.find("frame ");
    ASSERT_NE(at, std::string::npos) << said;
    // Skips the six characters of "frame " to parse the number that follows.
    const int number = std::stoi(said.substr(at + 6));
    EXPECT_GE(number, 2);

    // Rebuilding the expected picture from the reported number also proves which frame was saved.
    // Published rows are stored bottom-up: picture row 0 must match source row 479, row 479 source
    // row 0.
    const cv::Mat picture = cv::imread(png, cv::IMREAD_COLOR);
    ASSERT_EQ(picture.cols, 640);
    ASSERT_EQ(picture.rows, 480);
    const std::vector<std::uint8_t> expected = testframes::make(std::uint32_t(number));
    for (int y = 0; y < picture.rows; ++y) {
        ASSERT_EQ(
            std::memcmp(picture.ptr(y), expected.data() + std::size_t(479 - y) * testframes::Stride,
                        testframes::Stride),
            0)
            << "row " << y;
    }
}

// One failure case: "@png" in args is replaced by a scratch file path, and says must appear in
// standard output or error.
struct ExitCase {
    const char* label;
    std::vector<std::string> args;
    bool openChannel;  // a channel exists, with no frame published
    int status;
    const char* says;  // on standard output or error
};

// Lets gtest print the case by its label instead of its raw bytes.
void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.label;
}

class VCamReadToolExitTest : public VCamFixture, public ::testing::WithParamInterface<ExitCase> {};

// Statuses seen below: 0 for help, 2 for bad usage, 1 when no frame exists, 3 for a timeout.
TEST_P(VCamReadToolExitTest, ReportsAndExitsWithItsStatus) {
    const ExitCase& c = GetParam();
    VCamChannel channel;
    if (c.openChannel) {
        ASSERT_TRUE(channel.open(640, 480));
    }
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg == "@png")
            arg = scratch("out.png");
    }
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.status, c.status) << run.output << run.error;
    EXPECT_NE((run.output + run.error).find(c.says), std::string::npos) << run.output << run.error;
}

// The label also names each test, so labels must be unique and valid in a test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, VCamReadToolExitTest,
    ::testing::Values(
        ExitCase{"Help", {"--help"}, false, 0, "Usage: ternbox-vcamread"},
        ExitCase{"NoCommand", {}, false, 2, "no command given"},
        ExitCase{"UnknownCommand", {"stream"}, false, 2, "unknown command"},
        ExitCase{"BadFrameCount", {"rate", "0"}, false, 2, "whole number of frames"},
        ExitCase{"BadWatchCount", {"watch", "1.5"}, false, 2, "whole number of frames"},
        ExitCase{"BadTimeout", {"header", "--timeout", "soon"}, false, 2, "--timeout needs"},
        ExitCase{"WaitFrameOnHeader", {"header", "--wait-frame"}, false, 2, "--wait-frame"},
        ExitCase{"NoChannelTimesOut", {"header", "--timeout", "0.3"}, false, 3, "timed out"},
        ExitCase{"NoFrameYet",
                 {"snapshot", "@png", "--timeout", "10"},
                 true,
                 1,
                 "no frame has been published yet"},
        ExitCase{"NoNewFrameTimesOut",
                 {"rate", "1", "--timeout", "0.5"},
                 true,
                 3,
                 "timed out after 0 of 1 frames"}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.label; });
