// ternboxsrc in gst-launch-1.0, a process of its own, reading channels this test writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "CameraTestSupport.h"
#include "ChannelMutex.h"
#include "ChildProcess.h"
#include "TestFrames.h"
#include "VCamChannel.h"
#include "VCamNames.h"

namespace {

using namespace std::chrono_literals;

// Which test frame (testframes::make(seed), seed modulo 256) an upright frame is, if any.
std::optional<int> seedOf(const std::vector<std::uint8_t>& upright) {
    // Upright row 0 is the channel's last row; byte 0 there is 479 * 3 + seed * 11 (mod 256),
    // and 163 is the inverse of 11 modulo 256.
    const int seed = ((int(upright[0]) - (testframes::Height - 1) * 3) * 163) & 0xff;
    // The seed guessed from one byte is accepted only if the whole frame matches. Example: seed 5
    // puts (1437 + 55) mod 256 = 212 in that byte, and (212 - 1437) * 163 = -199675 has low byte
    // 5. The & 0xff also brings a negative product into 0..255.
    const std::vector<std::uint8_t> expected = testframes::make(std::uint32_t(seed));
    for (int y = 0; y < testframes::Height; ++y) {
        // Row y of the upright frame must equal row Height-1-y of the channel's frame. A single
        // differing row means the frame is no test frame.
        if (std::memcmp(
                upright.data() + std::size_t(y) * testframes::Stride,
                expected.data() + std::size_t(testframes::Height - 1 - y) * testframes::Stride,
                testframes::Stride) != 0)
            return std::nullopt;
    }
    return seed;
}

// Seeds of every frame of |file|; -1 for a frame that is no test frame.
std::vector<int> seedsIn(const std::string& file) {
    // A -1 keeps each frame's position, so callers can report the failing frame's index.
    std::vector<int> seeds;
    for (const auto& frame : cameratest::splitFrames(cameratest::readFile(file)))
        seeds.push_back(seedOf(frame).value_or(-1));
    return seeds;
}

class TernBoxSrcTest : public ::testing::Test {
protected:
    // GST_PLUGIN_PATH lets the gst-launch-1.0 children started by startElement find ternboxsrc in
    // the build's plugin folder.
    void SetUp() override {
        ::setenv("GST_PLUGIN_PATH", TERNBOX_GST_PLUGIN_DIR, 1);
        // The pid and the test name make the channel names differ between concurrent runs and
        // between tests of one run.
        suffix_ = "-src-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Parameterised names hold "/", which a shared-memory name may not.
        std::replace(suffix_.begin(), suffix_.end(), '/', '-');
        ::setenv(VCamNames::SuffixVariable, suffix_.c_str(), 1);
    }
    // Cleared after each test, so every test's SetUp sets its own suffix.
    void TearDown() override { ::unsetenv(VCamNames::SuffixVariable); }

    // Builds ternboxsrc ! BGR 640x480 15/1 caps ! filesink, with |extra| added as further
    // ternboxsrc properties. num-buffers bounds the run, so callers wait for the process to exit
    // and then read |file|.
    std::unique_ptr<ChildProcess> startElement(const std::string& file, int buffers,
                                               const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"ternboxsrc", "channel-suffix=" + suffix_,
                                      "num-buffers=" + std::to_string(buffers)};
        args.insert(args.end(), extra.begin(), extra.end());
        for (const char* word :
             {"!", "video/x-raw,format=BGR,width=640,height=480,framerate=15/1", "!", "filesink"})
            args.push_back(word);
        args.push_back("location=" + file);
        return cameratest::start("gst-launch-1.0", args);
    }

    TempDir scratch_;
    std::string suffix_;
};

// A writer in this process publishing test frames 15 times a second. Ticks in
// [damageFrom, damageTo) publish, instead, frames of their own (seeds 200 and up, frame numbers
// 1000 and up) under a header that does not describe the memory, as a broken writer would.
class ChannelWriter {
public:
    // ImageSizeBeyondTheMemory claims an image far larger than the mapped memory. WrongWidth
    // claims 320 columns while the bytes are a full-width test frame.
    enum class Damage { None, ImageSizeBeyondTheMemory, WrongWidth };
    // Damaged frames use seeds from 200 up, well above the seeds good frames reach in these tests,
    // so a damaged frame that got through is recognisable.
    static constexpr int DamagedSeeds = 200;

    // The thread starts only when the channel opened, so a failed open leaves no thread to join.
    explicit ChannelWriter(Damage damage = Damage::None, std::uint32_t damageFrom = 0,
                           std::uint32_t damageTo = 0)
        : damage_(damage), damageFrom_(damageFrom), damageTo_(damageTo) {
        opened_ = channel_.open(testframes::Width, testframes::Height);
        if (opened_)
            thread_ = std::thread([this] { run(); });
    }
    // stop_ is read once per tick, so destruction can wait up to one 66 ms sleep plus one write.
    ~ChannelWriter() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool opened() const { return opened_; }
    std::uint32_t ticks() const { return ticks_; }

private:
    void run() {
        std::vector<std::uint8_t> frame;
        ChannelMutex mutex;
        mutex.open(VCamNames::mutex().c_str());
        // A 66 ms sleep per tick gives about 15 frames a second, the rate in the element's caps.
        for (std::uint32_t tick = 1; !stop_; ++tick) {
            // k counts from 0 within the damaged range. With range 15 to 25, ticks 15..24 publish
            // seeds 200..209 under frame numbers 1000..1009.
            if (damage_ != Damage::None && tick >= damageFrom_ && tick < damageTo_) {
                publishDamaged(mutex, tick - damageFrom_, frame);
            } else {
                testframes::fill(frame, channel_.header().frameNumber + 1);
                channel_.write(frame.data(), int(frame.size()));
            }
            ticks_ = tick;
            std::this_thread::sleep_for(66ms);
        }
    }

    // Writes a header copied from the channel's current one, with one field made wrong, followed
    // by the frame bytes. Both are written under the channel mutex, so a reader sees the pair
    // together.
    void publishDamaged(ChannelMutex& mutex, std::uint32_t k, std::vector<std::uint8_t>& frame) {
        // Maps exactly one header plus one test frame; an imageSize of 0x7fffffff claims far more
        // than that.
        const std::size_t size = sizeof(VCamHeader) + testframes::Bytes;
        const int fd = ::shm_open(VCamNames::picture().c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        ASSERT_NE(view, MAP_FAILED);
        // Only frameNumber and one of imageSize or width change; every other field stays as the
        // channel last wrote it.
        VCamHeader header = channel_.header();
        header.frameNumber = 1000 + k;
        if (damage_ == Damage::ImageSizeBeyondTheMemory)
            header.imageSize = 0x7fffffff;
        else
            header.width = 320;
        testframes::fill(frame, DamagedSeeds + k);
        mutex.lock(1000);
        std::memcpy(view, &header, sizeof header);
        std::memcpy(static_cast<std::uint8_t*>(view) + sizeof header, frame.data(), frame.size());
        mutex.unlock();
        ::munmap(view, size);
    }

    VCamChannel channel_;
    Damage damage_;
    std::uint32_t damageFrom_;
    std::uint32_t damageTo_;
    bool opened_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint32_t> ticks_{0};
    std::thread thread_;
};

// Polls every 10 ms for up to 20 seconds. A writer that never reaches |ticks| fails the test
// instead of hanging it.
bool waitForTicks(const ChannelWriter& writer, std::uint32_t ticks) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (writer.ticks() < ticks) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST_F(TernBoxSrcTest, ReadsTheChannelsFramesUprightAndInOrder) {
    ChannelWriter writer;
    ASSERT_TRUE(writer.opened());
    // At least one frame is in the channel before the element starts, so its first buffer is a
    // test frame and not black.
    ASSERT_TRUE(waitForTicks(writer, 1));
    const std::string file = scratch_.file("frames.bgr");
    auto element = startElement(file, 30);
    // num-buffers=30 makes the process exit by itself; it must exit with status 0 within 60
    // seconds.
    ASSERT_EQ(element->wait(60s), 0) << element->error();

    const std::vector<int> seeds = seedsIn(file);
    ASSERT_EQ(seeds.size(), 30u);
    int distinct = 0;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        ASSERT_GE(seeds[i], 0) << "frame " << i << " is not a frame of the channel";
        if (i > 0) {
            // Frames only move forward (a slow moment may send one again).
            ASSERT_GE((seeds[i] - seeds[i - 1]) & 0xff, 0) << "frame " << i;
            // Differences are taken modulo 256 because seeds wrap. Seed 255 followed by 1 gives (1
            // - 255) & 0xff = 2, a step forward; a step back by one gives 255, which is above 63.
            ASSERT_LT((seeds[i] - seeds[i - 1]) & 0xff, 64) << "frame " << i << " went back";
        }
        // Counts changes of seed: 30 buffers read at the writer's own rate should mostly be new
        // frames.
        distinct += i == 0 || seeds[i] != seeds[i - 1];
    }
    EXPECT_GE(distinct, 20) << "most frames are new ones";
}

TEST_F(TernBoxSrcTest, SendsBlackWithoutAnErrorWhileTernBoxIsNotRunning) {
    const std::string file = scratch_.file("absent.bgr");
    // No writer exists under this suffix, so every buffer the element produces has to come without
    // a channel.
    auto element = startElement(file, 8, {"timeout=20"});
    ASSERT_EQ(element->wait(60s), 0) << element->error();
    const auto frames = cameratest::splitFrames(cameratest::readFile(file));
    ASSERT_EQ(frames.size(), 8u);
    for (const auto& frame : frames)
        ASSERT_TRUE(std::all_of(frame.begin(), frame.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(element->error().find("ERROR"), std::string::npos) << element->error();
}

// TernBox quits and starts again while a pipeline reads: the pipeline keeps running and
// follows the new channel, whose frames count from 1 again.
TEST_F(TernBoxSrcTest, KeepsRunningAcrossARestartOfTernBox) {
    // Each writer is the helper program in writer mode, and it answers "open" once its channel
    // exists. "write N MS" publishes N frames MS apart and answers "done" with the last frame
    // number: "write 1 0" gives "done 1", and a following "write 30 66" gives "done 31".
    auto startWriter = [] {
        auto writer =
            std::make_unique<ChildProcess>(std::vector<std::string>{VCAM_HELPER_EXE, "writer"});
        // EXPECT rather than ASSERT, because ASSERT cannot return from a lambda that returns a
        // value.
        EXPECT_EQ(writer->readLine(20s).value_or("(nothing)"), "open") << writer->error();
        return writer;
    };
    auto first = startWriter();
    // One frame is in the channel before the element starts, as in the first test.
    ASSERT_TRUE(first->writeLine("write 1 0"));
    ASSERT_EQ(first->readLine(20s).value_or("(nothing)"), "done 1");

    const std::string file = scratch_.file("restart.bgr");
    auto element = startElement(file, 80);
    ASSERT_TRUE(first->writeLine("write 30 66"));
    ASSERT_EQ(first->readLine(30s).value_or("(nothing)"), "done 31");
    // Closing its input is what ends the helper, and it must exit with status 0.
    first->closeInput();
    ASSERT_EQ(first->wait(20s), 0);
    first.reset();

    // The second writer makes a new channel under the same names and numbers from 1 again. Its 150
    // frames outlast the element's 80 buffers, so the element ends while this writer still writes.
    auto second = startWriter();
    ASSERT_TRUE(second->writeLine("write 150 66"));
    ASSERT_EQ(element->wait(60s), 0) << element->error();
    second.reset();

    const std::vector<int> seeds = seedsIn(file);
    ASSERT_EQ(seeds.size(), 80u);
    // The index of the first seed below the one before it, which is the first frame of the second
    // writer. Seeds 30, 31, 31, 1, 2 give the index of the 1. Since i > 0 there, 0 means no
    // restart was seen.
    std::size_t restartAt = 0;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        ASSERT_GE(seeds[i], 0) << "frame " << i << " is not a frame of either writer";
        if (i > 0 && seeds[i] < seeds[i - 1] && restartAt == 0)
            restartAt = i;
    }
    ASSERT_GT(restartAt, 0u) << "the frames of the second writer never came";
    // The element must have followed the first writer close to its last frame, 31, and reached the
    // second writer's frames early.
    EXPECT_GE(seeds[restartAt - 1], 25) << "the first writer's frames were followed to the end";
    EXPECT_LE(seeds[restartAt], 20) << "the second writer's frames count from 1";
    for (std::size_t i = restartAt + 1; i < seeds.size(); ++i)
        EXPECT_GE(seeds[i], seeds[i - 1]) << "frame " << i;
}

// Runs the damage test once per Damage value listed below, reusing TernBoxSrcTest's suffix and
// scratch folder.
class TernBoxSrcDamageTest : public TernBoxSrcTest,
                             public ::testing::WithParamInterface<ChannelWriter::Damage> {};

TEST_P(TernBoxSrcDamageTest, RefusesDamagedFramesWithAWarningAndGoesOn) {
    // Ticks 15 to 24 publish damaged frames. Five good ticks pass before the element starts, so
    // its 40 buffers span the damage and good frames after it.
    ChannelWriter writer(GetParam(), 15, 25);
    ASSERT_TRUE(writer.opened());
    ASSERT_TRUE(waitForTicks(writer, 5));
    const std::string file = scratch_.file("damaged.bgr");
    auto element = startElement(file, 40);
    ASSERT_EQ(element->wait(60s), 0) << element->error();
    // The warning text is searched for in both output streams of the process.
    EXPECT_NE((element->output() + element->error()).find("Damaged TernBox frame refused"),
              std::string::npos)
        << element->output() << element->error();

    const std::vector<int> seeds = seedsIn(file);
    ASSERT_EQ(seeds.size(), 40u);
    bool after = false;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        // A -1 here would mean a frame was sent that matches no whole test frame.
        ASSERT_GE(seeds[i], 0) << "frame " << i << " is not a whole frame";
        EXPECT_FALSE(seeds[i] >= ChannelWriter::DamagedSeeds)
            << "damaged frame " << seeds[i] << " sent";
        // Good frames before the damage carry seeds up to 14, those after it 15 and up.
        after = after || (seeds[i] >= 15 && seeds[i] < ChannelWriter::DamagedSeeds);
    }
    EXPECT_TRUE(after) << "no frame after the damaged ones";
}

INSTANTIATE_TEST_SUITE_P(Damage, TernBoxSrcDamageTest,
                         ::testing::Values(ChannelWriter::Damage::ImageSizeBeyondTheMemory,
                                           ChannelWriter::Damage::WrongWidth),
                         [](const auto& info) {
                             // Names the instances by damage kind, so the test name read in SetUp,
                             // and the suffix built from it, tell them apart.
                             return info.param == ChannelWriter::Damage::WrongWidth
                                        ? std::string("WrongWidth")
                                        : std::string("ImageSizeBeyondTheMemory");
                         });

// Needs no channel: checks gst-inspect-1.0's text for the fixed caps and the three property names.
TEST_F(TernBoxSrcTest, InspectShowsItsCapsAndProperties) {
    const cameratest::Run inspect = cameratest::run("gst-inspect-1.0", {"ternboxsrc"});
    ASSERT_EQ(inspect.status, 0) << inspect.error;
    for (const char* text : {"format: BGR", "width: 640", "height: 480", "framerate: 15/1",
                             "channel-suffix", "timeout", "do-timestamp"})
        EXPECT_NE(inspect.output.find(text), std::string::npos) << text;
}

}  // namespace
