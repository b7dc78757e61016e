// The channel against readers and local users that misbehave: objects made first by another
// user, a reader that shrinks the memory, a program that cuts the picture or the mutex short
// under writer and readers, a reader stopped while it holds the mutex, a reader
// that leaves the mutex unrecoverable and a wall clock that steps back during a wait.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CSFMClient.h"
#include "FramePump.h"
#include "TestFrames.h"
#include "VCamChannel.h"
#include "VCamFixture.h"
#include "VCamNames.h"
#include "VCamOutput.h"
#include "VCamReader.h"
#include "VideoOutput.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The user "nobody" of Debian.
constexpr int OtherUid = 65534;

class CountingOutput : public VideoOutput {
public:
    void onFrame24(const std::uint8_t*, int bytes, int, int) override {
        if (bytes == FramePump::Canvas24Bytes)
            ++frames;
    }
    std::atomic<int> frames{0};
};

// The header as it lies in the memory, read without the mutex (which a stopped reader holds).
VCamHeader peekHeader() {
    CSFMClient client;
    VCamHeader header{};
    if (client.open(VCamNames::picture().c_str()))
        client.read(0, &header, sizeof header);
    return header;
}

}  // namespace

using ChannelAbuseTest = VCamFixture;

TEST_F(ChannelAbuseTest, NamesMadeFirstByAnotherUserAreRefusedByWriterAndReader) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing another user needs root";
    auto squatter = startHelper({"squat", std::to_string(OtherUid)}, "squatted");
    ASSERT_EQ(squatter->wait(20s), 0) << squatter->error();

    // The camera says why it does not publish, and leaves the other user's objects alone.
    testing::internal::CaptureStderr();
    auto output = std::make_unique<VCamOutput>();
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(output->channel().isOpen());
    EXPECT_NE(output->channel().failure().find("belongs to another user (uid 65534)"),
              std::string::npos)
        << output->channel().failure();
    EXPECT_NE(error.find("TernBox: running without the virtual camera"), std::string::npos)
        << error;
    EXPECT_EQ(shmMode(VCamNames::picture()), 0666);
    EXPECT_EQ(shmMode(VCamNames::mutex()), 0666);

    // A reader does not take the other user's picture for TernBox's.
    const ToolRun run = runTool({"--timeout", "5", "header"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.error.find("belongs to another user"), std::string::npos) << run.error;
}

TEST_F(ChannelAbuseTest, ObjectsOpenToOtherUsersAreRefused) {
    VCamChannel channel;
    ASSERT_TRUE(channel.open(640, 480));
    channel.write(testframes::make(3).data(), testframes::Bytes);

    for (const std::string& name : {VCamNames::picture(), VCamNames::mutex()}) {
        SCOPED_TRACE(name);
        const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fchmod(fd, 0644), 0);
        const ToolRun run = runTool({"--timeout", "5", "header"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.error.find("is open to other users (mode 0644)"), std::string::npos)
            << run.error;
        ASSERT_EQ(::fchmod(fd, 0600), 0);
        ::close(fd);
    }
    const ToolRun run = runTool({"header"});
    EXPECT_EQ(run.status, 0) << run.error;
}

enum class Read { Header, Frame, All };

struct ShrinkCase {
    const char* label;
    off_t size;  // the picture memory's size after shrinking
    Read read;
};

class ChannelShrinkTest : public VCamFixture, public ::testing::WithParamInterface<ShrinkCase> {};

TEST_P(ChannelShrinkTest, AReaderOfAShrunkenObjectReportsItInsteadOfDying) {
    const ShrinkCase& c = GetParam();
    VCamChannel channel;
    ASSERT_TRUE(channel.open(640, 480));
    channel.write(testframes::make(6).data(), testframes::Bytes);
    VCamReader reader;
    ASSERT_EQ(reader.open(), VCamReader::OpenResult::Opened) << reader.error();

    // The object shrinks under the reader's full-size mapping.
    const int fd = ::shm_open(VCamNames::picture().c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, c.size), 0);
    ::close(fd);

    VCamHeader header{};
    std::vector<std::uint8_t> bytes;
    VCamReader::ReadResult result = VCamReader::ReadResult::Read;
    switch (c.read) {
        case Read::Header:
            result = reader.readHeader(header, 1000);
            break;
        case Read::Frame:
            result = reader.readFrame(header, bytes, 1000);
            break;
        case Read::All:
            result = reader.readAll(bytes, 1000);
            break;
    }
    EXPECT_EQ(result, VCamReader::ReadResult::Failed);
    EXPECT_NE(reader.error().find("ends after " + std::to_string(c.size) + " bytes"),
              std::string::npos)
        << reader.error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelShrinkTest,
    ::testing::Values(ShrinkCase{"HeaderCutInsideTheHeader", 100, Read::Header},
                      ShrinkCase{"FrameCutInsideThePicture", 144 + 5000, Read::Frame},
                      ShrinkCase{"AllCutInsideThePicture", 144 + 5000, Read::All},
                      ShrinkCase{"FrameCutToNothing", 0, Read::Frame}),
    [](const ::testing::TestParamInfo<ShrinkCase>& info) { return info.param.label; });

struct CutCase {
    const char* label;
    const char* object;  // what the other program cuts: "picture" or "mutex"
    long size;           // its size after the cut
    // What a reader says: the reader in this process on its next read, and the one in another
    // process that held the mutex during the cut when it lets go.
    const char* readerSays;
    const char* holderSays;
};

class ChannelCutTest : public VCamFixture, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ChannelCutTest, WriterAndReadersOutliveAnObjectCutByAnotherProgram) {
    const CutCase& c = GetParam();
    VCamChannel channel;
    ASSERT_TRUE(channel.open(640, 480));
    channel.write(testframes::make(1).data(), testframes::Bytes);
    VCamReader reader;
    ASSERT_EQ(reader.open(), VCamReader::OpenResult::Opened) << reader.error();
    VCamHeader header{};
    ASSERT_EQ(reader.readHeader(header, 1000), VCamReader::ReadResult::Read) << reader.error();
    auto holder = startHelper({"hold-mutex"}, "locked");

    // A program of the same user cuts the object under every mapping of it.
    auto cutter = startHelper({"cut", c.object, std::to_string(c.size)}, "cut");
    ASSERT_EQ(cutter->wait(20s), 0) << cutter->error();

    // The readers report the damage and live on.
    ASSERT_TRUE(holder->writeLine("release"));
    EXPECT_EQ(holder->readLine(20s).value_or("(no answer)"), c.holderSays) << holder->error();
    EXPECT_EQ(holder->wait(20s), 0);
    std::vector<std::uint8_t> picture;
    EXPECT_EQ(reader.readFrame(header, picture, 1000), VCamReader::ReadResult::Failed);
    EXPECT_NE(reader.error().find(c.readerSays), std::string::npos) << reader.error();

    // The writer grows the object back, says so once, and goes on publishing.
    testing::internal::CaptureStderr();
    const std::vector<std::uint8_t> second = testframes::make(2);
    channel.write(second.data(), int(second.size()));
    channel.write(second.data(), int(second.size()));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(channel.damageCount(), 1);
    const std::string cut = "was cut to " + std::to_string(c.size) + " ";
    EXPECT_NE(said.find("TernBox: the virtual camera was damaged: shared memory"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(cut), std::string::npos) << said;
    EXPECT_EQ(said.find(cut, said.find(cut) + 1), std::string::npos) << said;

    // The same reader, through the mapping it already had, and a new one read the new frames.
    ASSERT_EQ(reader.readFrame(header, picture, 1000), VCamReader::ReadResult::Read)
        << reader.error();
    EXPECT_EQ(header.frameNumber, 3u);
    EXPECT_TRUE(picture == second);
    const ToolRun run = runTool({"header"});
    ASSERT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(fields(run.output)["frameNumber"], "3");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelCutTest,
    ::testing::Values(
        CutCase{"MutexCutToNothing", "mutex", 0, "was cut to 0 bytes by another program",
                "unlock failed Bad address"},
        CutCase{"MutexCutInsideTheMutex", "mutex", 16, "was cut to 16 bytes by another program",
                "unlock failed Bad address"},
        CutCase{"PictureCutToNothing", "picture", 0, "ends after 0 bytes", "unlocked"},
        CutCase{"PictureCutInsideThePicture", "picture", 144 + 5000, "ends after 5144 bytes",
                "unlocked"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.label; });

TEST_F(ChannelAbuseTest, AStoppedReaderHoldingTheMutexCostsThePumpAndThePreviewNothing) {
    auto output = std::make_unique<VCamOutput>();
    ASSERT_TRUE(output->channel().isOpen());
    auto holder = startHelper({"hold-mutex"}, "locked");
    holder->kill(SIGSTOP);

    FramePump pump(15, false);
    CountingOutput preview;
    pump.addOutput(output.get());
    pump.addOutput(&preview);
    const auto begin = Clock::now();
    ASSERT_EQ(pump.start(), 0);
    std::this_thread::sleep_for(3s);
    const auto elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    // Adding and removing outputs goes on meanwhile, as the GUI does.
    CountingOutput added;
    pump.addOutput(&added);
    pump.removeOutput(&added);
    pump.stop();

    // Within a generous tolerance of 15 frames a second, for the pump and the preview; the
    // channel paid one mutex wait and then kept publishing.
    const double expected = 15 * elapsed;
    EXPECT_GE(double(pump.tickStats().ticks), 0.6 * expected);
    EXPECT_GE(double(preview.frames.load()), 0.6 * expected);
    EXPECT_GE(double(peekHeader().frameNumber), 0.6 * 15 * (elapsed - 1.0));
    output.reset();

    holder->kill(SIGCONT);
    ASSERT_TRUE(holder->writeLine("release"));
    EXPECT_EQ(holder->readLine(20s).value_or(""), "unlocked");
}

TEST_F(ChannelAbuseTest, AMutexLeftUnrecoverableIsMadeAfreshByTheWriter) {
    VCamChannel channel;
    ASSERT_TRUE(channel.open(640, 480));
    auto holder = startHelper({"hold-mutex"}, "locked");
    holder->kill(SIGKILL);
    ASSERT_EQ(holder->wait(20s), 128 + SIGKILL);
    auto careless = startHelper({"abandon-unrepaired"}, "unrecoverable");
    ASSERT_EQ(careless->wait(20s), 0);

    const std::vector<std::uint8_t> frame = testframes::make(4);
    channel.write(frame.data(), int(frame.size()));

    expectMutexFree();
    EXPECT_EQ(frameNumberRead(), "1");
}

TEST_F(ChannelAbuseTest, AWallClockStepBackDoesNotStretchTheMutexWait) {
    VCamChannel channel;
    ASSERT_TRUE(channel.open(640, 480));
    auto holder = startHelper({"hold-mutex"}, "locked");

    // The helper reads a wall clock an hour ahead of the one the kernel waits against: as if
    // the clock stepped back an hour right after the deadline was taken.
    ::setenv("LD_PRELOAD", CLOCK_AHEAD_SHIM, 1);
    ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
    auto waiter = std::make_unique<ChildProcess>(
        std::vector<std::string>{VCAM_HELPER_EXE, "try-lock", "300"});
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("ASAN_OPTIONS");
    EXPECT_EQ(waiter->readLine(60s).value_or("(no answer)"), "busy") << waiter->error();

    ASSERT_TRUE(holder->writeLine("release"));
    EXPECT_EQ(holder->readLine(20s).value_or(""), "unlocked");
}

class ChannelKeptCutTest : public VCamFixture, public ::testing::WithParamInterface<const char*> {};

// Cuts that land during the copy or the lock itself, not only between frames: the writer lives
// on, makes the object afresh and publishes into it.
TEST_P(ChannelKeptCutTest, TheWriterOutlivesCutsDuringItsOwnTouches) {
    VCamChannel channel;
    ASSERT_TRUE(channel.open(640, 480));
    const std::vector<std::uint8_t> frame = testframes::make(5);
    auto cutter = startHelper({"keep-cutting", GetParam()}, "cutting");
    testing::internal::CaptureStderr();
    // Until many cuts met the writer, however the two processes are scheduled.
    for (int i = 0; i < 20000 && channel.damageCount() < 50; ++i)
        channel.write(frame.data(), int(frame.size()));
    cutter->closeInput();
    const std::optional<std::string> cuts = cutter->readLine(20s);
    EXPECT_EQ(cutter->wait(20s), 0);
    channel.write(frame.data(), int(frame.size()));
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(cuts.has_value());
    EXPECT_NE(*cuts, "cut 0");
    EXPECT_GT(channel.damageCount(), 0) << said;

    // Published again once the other program stopped: another process reads the last frame.
    EXPECT_EQ(frameNumberRead(), std::to_string(channel.header().frameNumber));
    expectMutexFree();
}

INSTANTIATE_TEST_SUITE_P(Objects, ChannelKeptCutTest, ::testing::Values("picture", "mutex"));

class ChannelUnlinkTest : public VCamFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(ChannelUnlinkTest, ANameRemovedByAnotherProgramIsPublishedAfreshAndSaidOnce) {
    VCamChannel channel;
    ASSERT_TRUE(channel.open(640, 480));
    const std::vector<std::uint8_t> frame = testframes::make(6);
    channel.write(frame.data(), int(frame.size()));
    auto remover = startHelper({"unlink", GetParam()}, "unlinked");
    ASSERT_EQ(remover->wait(20s), 0);

    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i)
        channel.write(frame.data(), int(frame.size()));
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string line =
        std::string("was removed by another program; ") +
        (GetParam() == std::string("mutex") ? "the mutex was made afresh" : "published afresh");
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << said;

    EXPECT_EQ(frameNumberRead(), "4");
    expectMutexFree();
}

INSTANTIATE_TEST_SUITE_P(Objects, ChannelUnlinkTest, ::testing::Values("picture", "mutex"));

TEST_F(ChannelAbuseTest, AMutexPageOverwrittenByAnotherProgramIsRepairedAndSaidOnce) {
    VCamChannel channel;
    ASSERT_TRUE(channel.open(640, 480));
    const std::vector<std::uint8_t> frame = testframes::make(7);
    channel.write(frame.data(), int(frame.size()));
    auto scribbler = startHelper({"scribble", "mutex"}, "scribbled");
    ASSERT_EQ(scribbler->wait(20s), 0);

    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i)
        channel.write(frame.data(), int(frame.size()));
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string line = "was overwritten by another program; the mutex was made afresh";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << said;
    EXPECT_EQ(channel.damageCount(), 1);

    expectMutexFree();
    EXPECT_EQ(frameNumberRead(), "4");
}
