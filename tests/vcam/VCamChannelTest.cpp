/*
 * Tests the shared-memory channel that publishes 640 x 480 pictures. The checks are made from
 * other processes: a helper program that writes, holds the mutex or holds names, and a read tool
 * that dumps the mapping, prints header fields or saves a snapshot. The fixture gives each test
 * its own names and removes them afterwards. The tests cover the header and picture layout, naming
 * and unlinking on open and close, the bound on the copy, how writes behave against a live or dead
 * mutex holder, and replacement of a dead writer's objects. A parameterised suite checks that
 * VCamOutput reports an unusable channel on standard error and keeps the frame pump running.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "CSFMClient.h"
#include "FramePump.h"
#include "TestFrames.h"
#include "VCamChannel.h"
#include "VCamFixture.h"
#include "VCamNames.h"
#include "VCamOutput.h"
#include "VideoOutput.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The dump must be exactly one header plus one picture of 640 * 480 * 3 = 921600 bytes.
constexpr std::size_t MappingBytes = VCamChannel::HeaderBytes + testframes::Bytes;

std::string bufferNameOf(const VCamHeader& header) {
    // The name may fill its whole array without a terminator, so strnlen bounds the copy.
    return std::string(header.bufferName, strnlen(header.bufferName, sizeof header.bufferName));
}

// Used to see whether a write waited on the mutex; a steady clock is unaffected by wall-clock
// changes.
std::chrono::milliseconds timedWrite(VCamChannel& channel, const std::vector<std::uint8_t>& frame) {
    const auto begin = Clock::now();
    channel.write(frame.data(), int(frame.size()));
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
}

}  // namespace

using VCamChannelTest = VCamFixture;

// The writer is a process of its own (so its channel is the first of its process), the reader is
// the command-line tool.
TEST_F(VCamChannelTest, AnotherProcessReadsHeaderAndPictureAsPublished) {
    // startHelper returns only after the helper printed "open", so the channel exists before the
    // tool looks.
    auto writer = startHelper({"writer"}, "open");

    // Before the first frame: the whole mapping is zero.
    const std::string dump = scratch("channel.raw");
    ToolRun run = runTool({"dump", dump});
    ASSERT_EQ(run.status, 0) << run.error;
    std::vector<std::uint8_t> bytes = readFile(dump);
    ASSERT_EQ(bytes.size(), MappingBytes);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), std::ptrdiff_t(MappingBytes));
    run = runTool({"header"});
    ASSERT_EQ(run.status, 0) << run.error;
    auto header = fields(run.output);
    EXPECT_EQ(header["state"], "0");
    EXPECT_EQ(header["frameNumber"], "0");
    EXPECT_EQ(header["bufferName"], "");

    // Frame numbers add up across commands: one frame gives "done 1", and four more give "done 5"
    // below.
    ASSERT_TRUE(writer->writeLine("write 1 0"));
    ASSERT_EQ(writer->readLine(20s).value_or(""), "done 1");
    run = runTool({"dump", dump});
    ASSERT_EQ(run.status, 0) << run.error;
    bytes = readFile(dump);
    ASSERT_EQ(bytes.size(), MappingBytes);
    const VCamHeader published = headerOf(bytes);
    EXPECT_EQ(+published.state, 1);
    EXPECT_EQ(+published.width, 640);
    EXPECT_EQ(+published.height, 480);
    EXPECT_EQ(+published.reserved0, 0);
    EXPECT_EQ(+published.imageSize, 921600u);
    EXPECT_EQ(+published.frameNumber, 1u);
    const std::string expectedName = std::string(VCamChannel::BufferNamePrefix) + "1";
    // Pins the full name to the exact literal, so any change to the prefix or the numbering fails
    // here.
    EXPECT_EQ(expectedName, "FileMapVbqTrmca5eab821");
    // The buffer name starts at byte 16 of the mapping, and every header byte after it up to
    // HeaderBytes must be zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[16]), expectedName.size()),
              expectedName);
    for (std::size_t i = 16 + expectedName.size(); i < VCamChannel::HeaderBytes; ++i)
        ASSERT_EQ(bytes[i], 0) << "header byte " << i;
    // The test expects the nth published picture to equal testframes::make(n).
    const std::vector<std::uint8_t> first = testframes::make(1);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), bytes.begin() + VCamChannel::HeaderBytes));

    ASSERT_TRUE(writer->writeLine("write 4 0"));
    ASSERT_EQ(writer->readLine(20s).value_or(""), "done 5");
    run = runTool({"header"});
    ASSERT_EQ(run.status, 0) << run.error;
    header = fields(run.output);
    EXPECT_EQ(header["state"], "1");
    EXPECT_EQ(header["width"], "640");
    EXPECT_EQ(header["height"], "480");
    EXPECT_EQ(header["imageSize"], "921600");
    EXPECT_EQ(header["frameNumber"], "5");
    EXPECT_EQ(header["bufferName"], expectedName);

    // The snapshot is upright: its top row is the last row in memory.
    const std::string png = scratch("snapshot.png");
    run = runTool({"snapshot", png});
    ASSERT_EQ(run.status, 0) << run.error;
    const cv::Mat picture = cv::imread(png, cv::IMREAD_COLOR);
    ASSERT_EQ(picture.cols, 640);
    ASSERT_EQ(picture.rows, 480);
    const std::vector<std::uint8_t> fifth = testframes::make(5);
    for (int y = 0; y < picture.rows; ++y) {
        // The snapshot's row y matches memory row 479 - y, so y = 0 is compared with the last row.
        // Each row differs, so an unflipped image fails.
        const std::uint8_t* expected = fifth.data() + std::size_t(479 - y) * testframes::Stride;
        ASSERT_EQ(std::memcmp(picture.ptr(y), expected, testframes::Stride), 0) << "row " << y;
    }
}

// A second open on an open channel fails and leaves the first channel's size and name in place.
TEST_F(VCamChannelTest, SecondOpenFailsAndCloseUnlinksTheNames) {
    VCamChannel channel;
    ASSERT_TRUE(channel.open(640, 480));
    const std::string name = bufferNameOf(channel.header());
    EXPECT_FALSE(channel.open(320, 240));
    EXPECT_TRUE(channel.isOpen());
    EXPECT_EQ(bufferNameOf(channel.header()), name);
    EXPECT_EQ(+channel.header().width, 640);

    // Owner-only: the picture is the user's camera.
    EXPECT_EQ(shmMode(VCamNames::picture()), 0600);
    EXPECT_EQ(shmMode(VCamNames::mutex()), 0600);

    // Channels of one process are numbered one after the other.
    ASSERT_EQ(name.rfind(VCamChannel::BufferNamePrefix, 0), 0u);
    // The digits after the prefix are parsed so the next channel's name can be predicted as number
    // + 1.
    const int number = std::stoi(name.substr(std::strlen(VCamChannel::BufferNamePrefix)));
    channel.close();
    EXPECT_FALSE(channel.isOpen());
    EXPECT_FALSE(shmExists(VCamNames::picture()));
    EXPECT_FALSE(shmExists(VCamNames::mutex()));
    const std::vector<std::uint8_t> frame = testframes::make(1);
    // A write after close must not bring the picture object back.
    channel.write(frame.data(), int(frame.size()));
    EXPECT_FALSE(shmExists(VCamNames::picture()));

    VCamChannel next;
    ASSERT_TRUE(next.open(640, 480));
    EXPECT_EQ(bufferNameOf(next.header()),
              VCamChannel::BufferNamePrefix + std::to_string(number + 1));
}

TEST_F(VCamChannelTest, CopyIsBoundedToTheImageSize) {
    VCamChannel channel;
    ASSERT_TRUE(channel.open(640, 480));
    std::vector<std::uint8_t> oversized = testframes::make(3);
    // The 4096 extra bytes past one picture must not reach the mapping. The dump keeps
    // MappingBytes and shows only the first testframes::Bytes.
    oversized.resize(testframes::Bytes + 4096, 0xEE);
    channel.write(oversized.data(), int(oversized.size()));

    const std::string dump = scratch("channel.raw");
    const ToolRun run = runTool({"dump", dump});
    ASSERT_EQ(run.status, 0) << run.error;
    const std::vector<std::uint8_t> bytes = readFile(dump);
    ASSERT_EQ(bytes.size(), MappingBytes);
    EXPECT_TRUE(
        std::equal(bytes.begin() + VCamChannel::HeaderBytes, bytes.end(), oversized.begin()));
}

TEST_F(VCamChannelTest, WritesGoOnWhileAReaderHoldsTheMutexAndItKeepsIt) {
    VCamChannel channel;
    ASSERT_TRUE(channel.open(640, 480));
    const std::vector<std::uint8_t> frame = testframes::make(7);
    channel.write(frame.data(), int(frame.size()));

    auto holder = startHelper({"hold-mutex"}, "locked");
    // Frames against a reader that does not let go: the first write waits for it, the later
    // ones wait briefly until it lets go.
    std::vector<std::chrono::milliseconds> waits;
    for (int i = 0; i < 10; ++i)
        waits.push_back(timedWrite(channel, frame));
    // The first write against a holder that never lets go takes between 0.5 s and 2.5 s.
    EXPECT_GE(waits.front(), 500ms);
    EXPECT_LE(waits.front(), 2500ms);
    for (std::size_t i = 1; i < waits.size(); ++i)
        EXPECT_LT(waits[i], 500ms) << "write " << i;

    // The writer released nothing it did not take: another reader still finds it held, and the
    // holder's own release succeeds.
    auto other = startHelper({"try-lock", "0"}, "busy");
    ASSERT_EQ(other->wait(20s), 0);
    ASSERT_TRUE(holder->writeLine("release"));
    EXPECT_EQ(holder->readLine(20s).value_or(""), "unlocked");
    ASSERT_EQ(holder->wait(20s), 0);

    // One write before the holder plus ten timed writes gives 11, so every write published while
    // the reader held the mutex.
    EXPECT_EQ(frameNumberRead(), std::to_string(1 + waits.size()));
    expectMutexFree();
}

TEST_F(VCamChannelTest, WriterRecoversTheMutexFromAReaderKilledHoldingIt) {
    VCamChannel channel;
    ASSERT_TRUE(channel.open(640, 480));
    auto holder = startHelper({"hold-mutex"}, "locked");
    holder->kill(SIGKILL);
    // The ChildProcess status for SIGKILL is 128 + 9.
    ASSERT_EQ(holder->wait(20s), 128 + SIGKILL);

    // The dead holder's mutex is taken over at once rather than waited out.
    const std::vector<std::uint8_t> frame = testframes::make(9);
    // Each write stays under 900 ms, below the wait seen against a live holder.
    EXPECT_LT(timedWrite(channel, frame), 900ms);
    EXPECT_LT(timedWrite(channel, frame), 900ms);

    // Repaired by the writer: a later reader simply locks it.
    expectMutexFree();
    EXPECT_EQ(frameNumberRead(), "2");
}

TEST_F(VCamChannelTest, StaleObjectsOfADeadWriterAreReplacedAndOldReadersKeepTheirView) {
    auto dead = startHelper({"writer"}, "open");
    ASSERT_TRUE(dead->writeLine("write 1 0"));
    ASSERT_EQ(dead->readLine(20s).value_or(""), "done 1");
    dead->kill(SIGKILL);
    ASSERT_EQ(dead->wait(20s), 128 + SIGKILL);

    // The old client maps the dead writer's picture before the new channel replaces the names.
    CSFMClient old;
    ASSERT_NE(old.open(VCamNames::picture().c_str()), nullptr) << old.errorText();

    VCamChannel channel;
    ASSERT_TRUE(channel.open(640, 480));
    const std::vector<std::uint8_t> frame = testframes::make(42);
    channel.write(frame.data(), int(frame.size()));
    channel.write(frame.data(), int(frame.size()));

    // The names now lead to new objects, yet the old mapping still shows frame 1 and the dead
    // writer's picture.
    EXPECT_FALSE(old.isCurrent());
    EXPECT_EQ(+headerOf(std::vector<std::uint8_t>(old.view(), old.view() + sizeof(VCamHeader)))
                   .frameNumber,
              1u);
    const std::vector<std::uint8_t> deadFrame = testframes::make(1);
    EXPECT_EQ(
        std::memcmp(old.view() + VCamChannel::HeaderBytes, deadFrame.data(), deadFrame.size()), 0);

    const ToolRun run = runTool({"header"});
    ASSERT_EQ(run.status, 0) << run.error;
    // The tool opens by name and so sees the new channel's two frames.
    EXPECT_EQ(fields(run.output)["frameNumber"], "2");
    expectMutexFree();
}

namespace {

// Counts only full canvas-sized frames, so the pump is seen to keep delivering.
class CountingOutput : public VideoOutput {
public:
    void onFrame24(const std::uint8_t*, int bytes, int, int) override {
        if (bytes == FramePump::Canvas24Bytes)
            ++frames;
    }
    std::atomic<int> frames{0};
};

// Four ways to make the channel unusable before VCamOutput is built.
enum class Unusable {
    PictureHeldByLiveWriter,
    MutexHeldByLiveWriter,
    PictureNameIsFolder,
    InvalidName
};

struct UnusableCase {
    Unusable kind;
    const char* label;
    const char* reason;  // part of the line on standard error
};

// Lets GoogleTest print the label in test messages instead of the struct's raw bytes.
void PrintTo(const UnusableCase& c, std::ostream* out) {
    *out << c.label;
}

}  // namespace

class VCamChannelUnusableTest : public VCamFixture,
                                public ::testing::WithParamInterface<UnusableCase> {
protected:
    // The holder is reset first, so its ChildProcess destructor kills and reaps it while the names
    // still exist. The folder is a directory, so it is removed with rmdir before the fixture
    // unlinks the names.
    void TearDown() override {
        holder_.reset();
        if (!folder_.empty())
            ::rmdir(folder_.c_str());
        VCamFixture::TearDown();
    }

    std::unique_ptr<ChildProcess> holder_;
    std::string folder_;
};

TEST_P(VCamChannelUnusableTest, OpenFailsWriteDoesNothingAndThePumpRunsOn) {
    const UnusableCase& c = GetParam();
    switch (c.kind) {
        case Unusable::PictureHeldByLiveWriter:
            holder_ = startHelper({"writer"}, "open");
            break;
        case Unusable::MutexHeldByLiveWriter:
            holder_ = startHelper({"hold-name", "mutex"}, "open");
            break;
        case Unusable::PictureNameIsFolder:
            // The folder takes the place under /dev/shm where the picture object's file would be.
            folder_ = "/dev/shm" + VCamNames::picture();
            ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0) << std::strerror(errno);
            break;
        case Unusable::InvalidName:
            // POSIX shared-memory names hold no slash after the first character.
            ::setenv(VCamNames::SuffixVariable, (suffix() + "/sub").c_str(), 1);
            break;
    }

    // Standard error is captured around construction, where VCamOutput tries to open its channel.
    testing::internal::CaptureStderr();
    auto output = std::make_unique<VCamOutput>();
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(output->channel().isOpen());
    EXPECT_NE(error.find("TernBox: running without the virtual camera"), std::string::npos)
        << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;

    const std::vector<std::uint8_t> frame = testframes::make(5);
    // With the channel closed, the frame must go nowhere; the checks below show that the other
    // process's objects are unchanged.
    output->onFrame24(frame.data(), int(frame.size()), 640, 480);

    switch (c.kind) {
        case Unusable::PictureHeldByLiveWriter: {
            // The live writer's channel is untouched: still there, nothing written into it.
            const ToolRun run = runTool({"header"});
            ASSERT_EQ(run.status, 0) << run.error;
            EXPECT_EQ(fields(run.output)["state"], "0");
            EXPECT_TRUE(shmExists(VCamNames::mutex()));
            break;
        }
        case Unusable::MutexHeldByLiveWriter:
            // The picture memory made before the mutex failed is not left behind.
            EXPECT_FALSE(shmExists(VCamNames::picture()));
            EXPECT_TRUE(shmExists(VCamNames::mutex()));
            break;
        case Unusable::PictureNameIsFolder:
        case Unusable::InvalidName:
            EXPECT_FALSE(shmExists(VCamNames::mutex()));
            break;
    }

    // Ten counted frames within 20 s show that the broken output does not stall the pump for the
    // other outputs.
    FramePump pump(60, false);
    CountingOutput counter;
    pump.addOutput(output.get());
    pump.addOutput(&counter);
    ASSERT_EQ(pump.start(), 0);
    const auto end = Clock::now() + 20s;
    while (counter.frames < 10 && Clock::now() < end)
        std::this_thread::sleep_for(10ms);
    pump.stop();
    EXPECT_GE(counter.frames.load(), 10);
}

// The lambda names each instance after its label; the InvalidName reason is the system's message
// for EINVAL.
INSTANTIATE_TEST_SUITE_P(
    Cases, VCamChannelUnusableTest,
    ::testing::Values(UnusableCase{Unusable::PictureHeldByLiveWriter, "PictureHeldByLiveWriter",
                                   "is held by another running writer"},
                      UnusableCase{Unusable::MutexHeldByLiveWriter, "MutexHeldByLiveWriter",
                                   "is held by another running writer"},
                      UnusableCase{Unusable::PictureNameIsFolder, "PictureNameIsFolder",
                                   "cannot open existing shared memory"},
                      UnusableCase{Unusable::InvalidName, "InvalidName", std::strerror(EINVAL)}),
    [](const ::testing::TestParamInfo<UnusableCase>& info) { return info.param.label; });
