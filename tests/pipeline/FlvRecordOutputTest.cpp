// The recording output on a running pump with a test microphone of the in-process device
// provider, checked with ffprobe and ffmpeg; and the program's own wave input beside MediaPump's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "FlvRecordOutput.h"
#include "FlvTestSupport.h"
#include "FramePump.h"
#include "ISimplyCallBack.h"
#include "MediaProbe.h"
#include "PipelineTestSupport.h"
#include "TestDevices.h"
#include "mediapump/WaveAudioIn.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts the buffers a wave input hands over and keeps their sizes.
class BufferSizes : public ISimplyCallBack {
public:
    void OnSimplyCallBack(int type, unsigned char*, long size) override {
        {
            std::lock_guard lock(mutex_);
            types_.push_back(type);
            sizes_.push_back(size);
        }
        arrived_.notify_all();
    }

    bool waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, 20s, [&] { return sizes_.size() >= count; });
    }
    std::vector<long> sizes() {
        std::lock_guard lock(mutex_);
        return sizes_;
    }
    std::vector<int> types() {
        std::lock_guard lock(mutex_);
        return types_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<long> sizes_;
    std::vector<int> types_;
};

const ProbedStream kVideoStream{"video", "h264", 640, 480};
const ProbedStream kAudioStream{"audio", "aac", 0, 0, 44100, 2};

// ffmpeg decodes the whole file and has nothing to say about it.
std::string decodeErrors(const fs::path& file) {
    const RunResult decode = runShell(
        "ffmpeg -nostdin -v error -i " + shellQuoted(file.string()) + " -f null - 2>&1", 300s);
    return decode.exitCode == 0
               ? decode.output
               : "exit status " + std::to_string(decode.exitCode) + ": " + decode.output;
}

// The loudest sample of the file's sound in dB below full scale, as ffmpeg measures it.
double maxVolume(const fs::path& file) {
    const std::string out =
        runShell("ffmpeg -nostdin -hide_banner -i " + shellQuoted(file.string()) +
                     " -vn -af volumedetect -f null - 2>&1 | grep max_volume",
                 300s)
            .output;
    const size_t at = out.find("max_volume:");
    return at == std::string::npos ? -1000 : std::atof(out.c_str() + at + 11);
}

class FlvRecordOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestDevices::Register());
        microphone_ = std::string("Record Microphone ") +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + " " +
                      std::to_string(getpid());
        ASSERT_TRUE(TestDevices::AddMicrophone(microphone_, 440, 0.5));
        ASSERT_FALSE(folder_.path().empty());
    }
    void TearDown() override { TestDevices::RemoveAll(); }

    // Records |pump| for about |length| into |file|; the wall time from the output's start to
    // its removal from the pump.
    Clock::duration record(FramePump& pump, const fs::path& file, int flags,
                           Clock::duration length) {
        auto output =
            std::make_unique<FlvRecordOutput>(flvtest::wide(file).c_str(), pump.fps(), flags);
        const auto begin = Clock::now();
        EXPECT_TRUE(output->start());
        pump.addOutput(output.get());
        std::this_thread::sleep_for(length);
        pump.removeOutput(output.get());
        const auto end = Clock::now();
        output.reset();
        return end - begin;
    }

    std::string microphone_;
    TempDir folder_;
};

TEST_F(FlvRecordOutputTest, ProgramWaveInputHasItsOwnBufferSizeBesideMediaPumps) {
    // The recording's copy on the default input, as the output opens it; MediaPump's on the
    // same microphone by name, both at once in one process.
    WaveAudioIn program;
    ASSERT_TRUE(program.SetBufferSize(FlvRecordOutput::AudioBufferSize));
    BufferSizes programBuffers;
    program.receiver = &programBuffers;
    ASSERT_TRUE(program.SetWaveFormat(2, 44100, 16));
    ASSERT_TRUE(program.Open(WAVE_MAPPER));
    WaveAudioIn library(2, 44100, 16);
    BufferSizes libraryBuffers;
    library.receiver = &libraryBuffers;
    ASSERT_TRUE(library.Open(microphone_));

    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(library.Start());
    EXPECT_TRUE(programBuffers.waitFor(4));
    EXPECT_TRUE(libraryBuffers.waitFor(4));
    EXPECT_TRUE(program.Close());
    EXPECT_TRUE(library.Close());

    for (long size : programBuffers.sizes())
        ASSERT_EQ(size, 4096);
    for (long size : libraryBuffers.sizes())
        ASSERT_EQ(size, 3200);
    for (int type : programBuffers.types())
        ASSERT_EQ(type, CB_TYPE_WAVE_DATA);
}

TEST_F(FlvRecordOutputTest, RecordsThePumpWithSoundForTheTimeItRan) {
    ColourPump colour(15, 40, 160, 220);
    FramePump& pump = colour.pump;
    ASSERT_EQ(pump.start(), 0);
    CapturingOutput watcher;
    pump.addOutput(&watcher);
    ASSERT_TRUE(watcher.waitForMore(2));

    const fs::path file = folder_.file("recording.flv_tmp");
    const double wall =
        std::chrono::duration<double>(
            record(pump, file, FlvRecordOutput::RecordAudio | FlvRecordOutput::RecordVideo, 3s))
            .count();
    EXPECT_TRUE(watcher.waitForMore(2)) << "the pump runs on after the recording";
    pump.removeOutput(&watcher);
    pump.stop();

    const ProbedMedia found = probeMedia(file);
    EXPECT_EQ(found.streams, (std::vector<ProbedStream>{kVideoStream, kAudioStream}))
        << found.output;
    EXPECT_EQ(decodeErrors(file), "");
    EXPECT_NEAR(found.duration, wall, 0.5);
    // The microphone's sine at half volume peaks near -6 dB; silence would be far below.
    EXPECT_NEAR(maxVolume(file), -6.0, 2.0);
}

struct ChannelCase {
    const char* name;
    int flags;
    ProbedStream stream;
};

void PrintTo(const ChannelCase& c, std::ostream* out) {
    *out << c.name;
}

class FlvRecordOutputChannels : public FlvRecordOutputTest,
                                public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(FlvRecordOutputChannels, RecordOnlyTheChannelsTheFlagsAskFor) {
    ColourPump colour(15, 200, 30, 30);
    FramePump& pump = colour.pump;
    ASSERT_EQ(pump.start(), 0);
    const fs::path file = folder_.file("channels.flv_tmp");
    record(pump, file, GetParam().flags, 1500ms);
    pump.stop();

    const ProbedMedia found = probeMedia(file);
    EXPECT_EQ(found.streams, std::vector<ProbedStream>{GetParam().stream}) << found.output;
    EXPECT_EQ(decodeErrors(file), "");
}

INSTANTIATE_TEST_SUITE_P(
    Flags, FlvRecordOutputChannels,
    ::testing::Values(ChannelCase{"Audio", FlvRecordOutput::RecordAudio, kAudioStream},
                      ChannelCase{"Video", FlvRecordOutput::RecordVideo, kVideoStream}),
    [](const auto& info) { return std::string(info.param.name); });

// Open descriptors of this process, each with what it leads to.
std::vector<std::string> openDescriptors() {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        found.push_back(entry.path().filename().string() + " " +
                        fs::read_symlink(entry.path(), error).string());
    }
    return found;
}

TEST_F(FlvRecordOutputTest, TakesLeaveNoDescriptorsBehind) {
    FramePump pump(15, false);
    ASSERT_EQ(pump.start(), 0);
    const int flags = FlvRecordOutput::RecordAudio | FlvRecordOutput::RecordVideo;
    // The first take loads what stays for the process (encoders, device lists).
    record(pump, folder_.file("first.flv"), flags, 300ms);
    const std::vector<std::string> before = openDescriptors();
    for (int take = 0; take < 10; ++take)
        record(pump, folder_.file("take" + std::to_string(take) + ".flv"), flags, 300ms);
    pump.stop();
    const std::vector<std::string> after = openDescriptors();
    std::string listed;
    for (const std::string& fd : after)
        listed += fd + "\n";
    EXPECT_LE(after.size(), before.size()) << listed;
}

TEST_F(FlvRecordOutputTest, OutputThatCannotOpenRefusesToStartAndTouchesNoFile) {
    // A regular file where a folder of the path should be.
    const fs::path plain = folder_.file("plain");
    std::ofstream(plain) << "not a folder";
    struct Case {
        const char* what;
        fs::path path;
        int flags;
    };
    const Case cases[] = {
        {"no channels", folder_.file("none.flv_tmp"), 0},
        {"path through a file", plain / "rec.flv_tmp", 3},
        {"missing folder", folder_.file("gone") / "rec.flv_tmp", 3},
    };
    const std::vector<std::uint8_t> frame(FramePump::Canvas24Bytes, 0x80);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            FlvRecordOutput output(flvtest::wide(c.path).c_str(), 15, c.flags);
            EXPECT_FALSE(output.start());
            // A caller that feeds it anyway changes nothing.
            for (int i = 0; i < 3; ++i)
                output.onFrame24(frame.data(), int(frame.size()), 640, 480);
        }
        EXPECT_FALSE(fs::exists(c.path));
    }
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder_.path()))
        left.push_back(entry.path().filename());
    ASSERT_EQ(left, std::vector<fs::path>{"plain"});
    EXPECT_TRUE(fs::is_regular_file(plain));
}

}  // namespace
