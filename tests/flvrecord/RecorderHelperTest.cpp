/*
 * Exercises RecorderHelper end to end: channel setup and refusals, file creation, and whole
 * recordings. Each recording is read back both by parseFlv and by ffmpeg and ffprobe, run through
 * runShell and probeMedia. A recorder takes a video channel, numbered 1, and an audio channel,
 * numbered 2, before InitChannels opens the file; InputChannelData then feeds frames and PCM
 * chunks until Stop. Audio is encoded by a worker, so tests that count AAC frames poll the growing
 * file with waitForAudioFrames before stopping. Other checks cover timestamps, key frames, decoded
 * colour and pitch, encoder libraries per recorder, a size-limited disk and a missing encoder
 * library.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "FlvTestSupport.h"
#include "MediaProbe.h"
#include "ProgramFolder.h"
#include "flvrecord/RecorderHelper.h"

using flvtest::FlvFile;
using flvtest::parseFlv;
using namespace std::chrono_literals;

namespace {

constexpr int Width = 640;
constexpr int Height = 480;
// 640 × 480 × 3 = 921600 bytes, one RGB24 frame.
constexpr int FrameBytes = Width * Height * 3;
// 4096 bytes of 16-bit stereo are 1024 sample frames, about 23.22 ms at 44.1 kHz.
constexpr int ChunkBytes = 4096;

// Counts raw AAC frames: audio tags whose second byte is 1. The sequence header, whose byte is 0,
// is left out.
int audioFrameTags(const FlvFile& f) {
    int n = 0;
    for (const auto& t : f.tags)
        n += t.type == 8 && t.data.size() > 1 && t.data[1] == 0x01;
    return n;
}

// The worker encodes queued PCM on its own schedule, and Stop drops what is still queued: wait
// until the file holds |count| AAC frames.
bool waitForAudioFrames(const std::filesystem::path& path, int count) {
    // Re-parses the whole file every 20 ms for up to 60 seconds. parseFlv leaves out a tag that is
    // still being written, so a partial frame is never counted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (audioFrameTags(parseFlv(path)) >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// ffmpeg decodes the whole file and has nothing to say about it.
void expectCleanDecode(const std::filesystem::path& path) {
    // 2>&1 puts ffmpeg's messages into the captured output, and -v error limits them to errors, so
    // an empty output means nothing went wrong in decoding.
    const RunResult decode = runShell(
        "ffmpeg -nostdin -v error -i " + shellQuoted(path.string()) + " -f null - 2>&1", 300s);
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "");
}

TEST(RecorderHelper, ChannelNumbers) {
    RecorderHelper recorder;
    EXPECT_EQ(recorder.AddVideoChannelRgb24(Width, Height, 15), 1);
    // A second channel of the same kind is refused with -1, while the first keeps its number.
    EXPECT_EQ(recorder.AddVideoChannelRgb24(Width, Height, 15), -1);
    EXPECT_EQ(recorder.AddAudioChannelPcm(4096, 44100, 2, 16), 2);
    EXPECT_EQ(recorder.AddAudioChannelPcm(4096, 44100, 2, 16), -1);

    RecorderHelper eightBits;
    // Only 16-bit PCM is accepted here, and the refused call leaves the audio channel free for a
    // good one.
    EXPECT_EQ(eightBits.AddAudioChannelPcm(4096, 44100, 2, 8), -1);
    EXPECT_EQ(eightBits.AddAudioChannelPcm(4096, 44100, 2, 16), 2);

    RecorderHelper stopped;
    // After Stop, no channel of either kind can be added.
    stopped.Stop();
    EXPECT_EQ(stopped.AddVideoChannelRgb24(Width, Height, 15), -1);
    EXPECT_EQ(stopped.AddAudioChannelPcm(4096, 44100, 2, 16), -1);
}

struct VideoSize {
    int width, height, fps;
};

class RecorderHelperVideoSize : public testing::TestWithParam<VideoSize> {};

TEST_P(RecorderHelperVideoSize, IsRefused) {
    RecorderHelper recorder;
    EXPECT_EQ(recorder.AddVideoChannelRgb24(GetParam().width, GetParam().height, GetParam().fps),
              -1);
    // A refused size leaves the channel free for a good one.
    EXPECT_EQ(recorder.AddVideoChannelRgb24(Width, Height, 15), 1);
}

// Odd width, odd height, zero width, negative height and zero frame rate are each refused.
INSTANTIATE_TEST_SUITE_P(OddOrEmpty, RecorderHelperVideoSize,
                         testing::Values(VideoSize{641, 480, 15}, VideoSize{640, 479, 15},
                                         VideoSize{0, 480, 15}, VideoSize{640, -480, 15},
                                         VideoSize{640, 480, 0}),
                         [](const testing::TestParamInfo<VideoSize>& info) {
                             // Parameter names may hold only letters, digits and underscores, so a
                             // negative height is spelled out: {640, -480, 15} becomes
                             // W640HMinus480Fps15.
                             const VideoSize& v = info.param;
                             return "W" + std::to_string(v.width) + "H" +
                                    (v.height < 0 ? "Minus" + std::to_string(-v.height)
                                                  : std::to_string(v.height)) +
                                    "Fps" + std::to_string(v.fps);
                         });

TEST(RecorderHelper, InitChannelsRefusesPlacesItCannotWrite) {
    TempDir folder;
    std::ofstream(folder.file("plain")) << "x";
    // The parent folder is missing, is a plain file, or is /proc, where no new file can be
    // created.
    std::vector<std::filesystem::path> paths = {folder.file("missing/r.flv"),
                                                folder.file("plain/r.flv"), "/proc/r.flv"};
    if (::geteuid() != 0) {
        // Permission bits do not hold back root.
        std::filesystem::create_directory(folder.file("readonly"));
        std::filesystem::permissions(
            folder.file("readonly"),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        paths.push_back(folder.file("readonly/r.flv"));
    }
    for (const auto& path : paths) {
        RecorderHelper recorder;
        ASSERT_EQ(recorder.AddVideoChannelRgb24(Width, Height, 15), 1);
        // The channel is added first, so a false result here comes from the path.
        EXPECT_FALSE(recorder.InitChannels(flvtest::wide(path).c_str())) << path;
    }
    RecorderHelper recorder;
    // A null path is refused too, even with no channel added.
    EXPECT_FALSE(recorder.InitChannels(nullptr));
    // Let the folder's removal reach inside.
    std::error_code ignored;
    // When run as root the folder was never created, and the error_code overload keeps that
    // failure from throwing.
    std::filesystem::permissions(folder.file("readonly"), std::filesystem::perms::owner_all,
                                 ignored);
}

TEST(RecorderHelper, VideoOnlyRecordingOf30Frames) {
    TempDir folder;
    const auto path = folder.file("video.flv");
    {
        RecorderHelper recorder;
        ASSERT_EQ(recorder.AddVideoChannelRgb24(Width, Height, 15), 1);
        ASSERT_TRUE(recorder.InitChannels(flvtest::wide(path).c_str()));
        const auto frame = flvtest::solidFrame(Width, Height, 30, 140, 200);
        for (int i = 0; i < 30; ++i)
            EXPECT_TRUE(recorder.InputChannelData(1, frame.data(), FrameBytes));
        recorder.Stop();
    }
    const FlvFile f = parseFlv(path);
    ASSERT_TRUE(f.headerValid);
    EXPECT_EQ(f.typeFlags, 0x01);
    // One AVC sequence header plus one tag per frame: 31.
    ASSERT_EQ(f.tags.size(), 31u);
    EXPECT_EQ(f.tags[0].previousTagSize, 0u);
    EXPECT_EQ(f.tags[0].data[0], 0x17);
    EXPECT_EQ(f.tags[0].data[1], 0x00);
    // Byte 5 of the sequence header, the first after its five-byte tag header, is 0x01, as in the
    // writer test's record.
    EXPECT_EQ(f.tags[0].data[5], 0x01);
    // Every frame tag is a NAL-unit packet, and each PreviousTagSize matches the tag before it.
    for (size_t i = 1; i < f.tags.size(); ++i) {
        EXPECT_EQ(f.tags[i].type, 9);
        EXPECT_EQ(f.tags[i].data[1], 0x01);
        EXPECT_EQ(f.tags[i].previousTagSize, 11 + f.tags[i - 1].dataSize);
    }
    // One IDR a second: frames 0 and 15.
    EXPECT_EQ(f.tags[1].data[0], 0x17);
    EXPECT_EQ(f.tags[16].data[0], 0x17);
    EXPECT_EQ(f.tags[2].data[0], 0x27);
    // At 15 fps frame n is stamped n × 1000 / 15 ms, truncated. Tag 5 holds frame 4, so 266.67
    // becomes 266; the last tag holds frame 29, so 1933.33 becomes 1933.
    EXPECT_EQ(f.tags[1].timestamp, 0u);
    EXPECT_EQ(f.tags[5].timestamp, 266u);
    EXPECT_EQ(f.tags.back().timestamp, 1933u);
    ASSERT_TRUE(f.hasFinalTagSize);
    EXPECT_EQ(f.finalTagSize, 11 + f.tags.back().dataSize);

    // ffprobe must see one H.264 stream of the recorded size.
    const auto streams = probeMedia(path).streams;
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].codec, "h264");
    EXPECT_EQ(streams[0].width, Width);
    EXPECT_EQ(streams[0].height, Height);
    expectCleanDecode(path);
}

// Frames that come as I420 pictures are encoded as they are: the decoded picture shows their
// colour, and a buffer shorter than an I420 picture is ignored.
TEST(RecorderHelper, I420FramesAreEncodedWithoutAConversion) {
    TempDir folder;
    const auto path = folder.file("i420.flv");
    // 640 × 480 × 3 / 2 = 460800 bytes: a full-size Y plane, then U and V planes of a quarter
    // each.
    constexpr int PictureBytes = Width * Height * 3 / 2;
    {
        RecorderHelper recorder;
        ASSERT_EQ(recorder.AddVideoChannelI420(Width, Height, 15), 1);
        // Only one video channel exists, so the RGB24 add after the I420 one is refused.
        EXPECT_EQ(recorder.AddVideoChannelRgb24(Width, Height, 15), -1);
        ASSERT_TRUE(recorder.InitChannels(flvtest::wide(path).c_str()));
        // Pure green in BT.601 limited range.
        std::vector<char> picture(PictureBytes, char(144));
        // U fills bytes W·H to W·H·5/4, and V fills the rest up to the end.
        std::fill(picture.begin() + Width * Height, picture.begin() + Width * Height * 5 / 4,
                  char(54));
        std::fill(picture.begin() + Width * Height * 5 / 4, picture.end(), char(34));
        // A buffer one byte short of a picture is accepted as a call, but nothing is encoded for
        // it.
        EXPECT_TRUE(recorder.InputChannelData(1, picture.data(), PictureBytes - 1));
        for (int i = 0; i < 15; ++i)
            EXPECT_TRUE(recorder.InputChannelData(1, picture.data(), PictureBytes));
        recorder.Stop();
    }
    // The sequence header plus 15 pictures make 16 tags.
    EXPECT_EQ(parseFlv(path).tags.size(), 16u) << "the short buffer was encoded";
    expectCleanDecode(path);
    // Crops a 2×2 block at the picture's centre from the first frame and prints its RGB bytes as
    // numbers; the first three are one pixel.
    const RunResult pixel =
        runShell("ffmpeg -nostdin -v error -i " + shellQuoted(path.string()) +
                     " -frames:v 1 -vf crop=2:2:320:240 -f rawvideo -pix_fmt rgb24 - | od -An -tu1",
                 60s);
    ASSERT_EQ(pixel.exitCode, 0) << pixel.output;
    std::istringstream values(pixel.output);
    int r = -1, g = -1, b = -1;
    values >> r >> g >> b;
    // Limits of 8 and 240 leave room for the colour conversion's rounding.
    EXPECT_LE(r, 8);
    EXPECT_GE(g, 240);
    EXPECT_LE(b, 8);
}

TEST(RecorderHelper, OtherChannelsAndShortFramesAreIgnored) {
    TempDir folder;
    const auto path = folder.file("ignored.flv");
    {
        RecorderHelper recorder;
        ASSERT_EQ(recorder.AddVideoChannelRgb24(Width, Height, 15), 1);
        ASSERT_TRUE(recorder.InitChannels(flvtest::wide(path).c_str()));
        const auto frame = flvtest::solidFrame(Width, Height, 0, 0, 0);
        // Exactly as long as given, so that a read past its end is caught.
        const std::unique_ptr<char[]> shortFrame(new char[FrameBytes - 1]());
        EXPECT_TRUE(recorder.InputChannelData(1, frame.data(), FrameBytes));
        // Channel 3 does not exist and channel 2 was never added. Both calls return true and add
        // no tag.
        EXPECT_TRUE(recorder.InputChannelData(3, frame.data(), FrameBytes));
        EXPECT_TRUE(recorder.InputChannelData(2, frame.data(), ChunkBytes));
        // A short frame and a null pointer are likewise accepted and skipped.
        EXPECT_TRUE(recorder.InputChannelData(1, shortFrame.get(), FrameBytes - 1));
        EXPECT_TRUE(recorder.InputChannelData(1, nullptr, FrameBytes));
        EXPECT_TRUE(recorder.InputChannelData(1, frame.data(), FrameBytes));
        recorder.Stop();
    }
    const FlvFile f = parseFlv(path);
    // The sequence header and the two whole frames.
    ASSERT_EQ(f.tags.size(), 3u);
    EXPECT_EQ(flvtest::countTags(f, 8), 0);
    // The second accepted frame is frame 1: the ignored ones did not count.
    EXPECT_EQ(f.tags[2].timestamp, 66u);
}

TEST(RecorderHelper, AudioTimestampsFollowTheChunkCount) {
    TempDir folder;
    const auto path = folder.file("audio.flv");
    // 24 chunks give 23 AAC frames plus the sequence header: 24 tags.
    const int chunks = 24;
    {
        RecorderHelper recorder;
        ASSERT_EQ(recorder.AddAudioChannelPcm(4096, 44100, 2, 16), 2);
        ASSERT_TRUE(recorder.InitChannels(flvtest::wide(path).c_str()));
        for (int k = 0; k < chunks; ++k) {
            // firstSample = k × 1024 keeps the sine's phase running across chunk boundaries.
            const auto pcm = flvtest::sineChunk(ChunkBytes, 1000, 44100, std::int64_t(k) * 1024);
            recorder.InputChannelData(2, pcm.data(), ChunkBytes);
        }
        // The encoder holds back its first frame.
        ASSERT_TRUE(waitForAudioFrames(path, chunks - 1));
        recorder.Stop();
    }
    const FlvFile f = parseFlv(path);
    EXPECT_EQ(f.typeFlags, 0x04);
    ASSERT_EQ(f.tags.size(), size_t(chunks));
    EXPECT_EQ(f.tags[0].data, (std::vector<std::uint8_t>{0xAF, 0x00, 0x12, 0x10}));
    // Output k (from 1) is stamped (k - 1) * 232199 after the clock's start, the file's zero;
    // the first call gave no frame, so the first tag is k = 2, in milliseconds, truncated.
    for (size_t j = 1; j < f.tags.size(); ++j) {
        const std::int64_t k = std::int64_t(j) + 1;
        // For j = 1, k = 2, and 232199 / 10000 gives 23. j = 2 gives 46 and j = 3 gives 69.
        const auto expected = std::uint32_t((k - 1) * 232199 / 10000);
        EXPECT_EQ(f.tags[j].timestamp, expected) << "tag " << j;
        // Every AAC tag here starts with 0xAF, the FLV sound byte for 16-bit stereo AAC at 44.1
        // kHz.
        EXPECT_EQ(f.tags[j].data[0], 0xAF);
    }
    const auto streams = probeMedia(path).streams;
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].codec, "aac");
    expectCleanDecode(path);
}

TEST(RecorderHelper, StopDropsQueuedAudio) {
    TempDir folder;
    const auto path = folder.file("stopped.flv");
    const int chunks = 1000;
    {
        RecorderHelper recorder;
        ASSERT_EQ(recorder.AddAudioChannelPcm(4096, 44100, 2, 16), 2);
        ASSERT_TRUE(recorder.InitChannels(flvtest::wide(path).c_str()));
        const auto pcm = flvtest::sineChunk(ChunkBytes, 440, 44100, 0);
        for (int k = 0; k < chunks; ++k)
            recorder.InputChannelData(2, pcm.data(), ChunkBytes);
        // The worker takes at most one chunk a millisecond: most are still queued here.
        recorder.Stop();
    }
    const FlvFile f = parseFlv(path);
    ASSERT_TRUE(f.headerValid);
    // Fewer than half the chunks were encoded, yet the file still ends with a final
    // PreviousTagSize, so Stop closed it rather than leaving a cut tag.
    EXPECT_LT(audioFrameTags(f), chunks / 2);
    EXPECT_TRUE(f.hasFinalTagSize);
}

// Top half: blue left, white right; bottom half: red left, green right. Bottom-up in memory.
std::vector<char> quadrantFrame() {
    std::vector<char> frame(FrameBytes);
    for (int memoryRow = 0; memoryRow < Height; ++memoryRow) {
        // Memory row 0 is the picture's bottom row, so the upper half of memory holds the
        // picture's top.
        const bool top = memoryRow >= Height / 2;
        for (int x = 0; x < Width; ++x) {
            const bool left = x < Width / 2;
            int r, g, b;
            if (top)
                left ? (r = 0, g = 0, b = 255) : (r = 255, g = 255, b = 255);
            else
                left ? (r = 255, g = 0, b = 0) : (r = 0, g = 255, b = 0);
            // Each pixel is stored as B, G, R in 3 bytes, and rows lie Width × 3 bytes apart.
            char* p = &frame[size_t(memoryRow) * Width * 3 + size_t(x) * 3];
            p[0] = char(b);
            p[1] = char(g);
            p[2] = char(r);
        }
    }
    return frame;
}

TEST(RecorderHelper, VideoAndAudioRecordingReadsBackAsRecorded) {
    TempDir folder;
    const auto path = folder.file("both.flv");
    const int frames = 30;
    const int chunks = 87;  // two seconds of 44.1 kHz stereo
    {
        RecorderHelper recorder;
        ASSERT_EQ(recorder.AddVideoChannelRgb24(Width, Height, 15), 1);
        ASSERT_EQ(recorder.AddAudioChannelPcm(4096, 44100, 2, 16), 2);
        ASSERT_TRUE(recorder.InitChannels(flvtest::wide(path).c_str()));
        const auto frame = quadrantFrame();
        int chunk = 0;
        for (int i = 0; i < frames; ++i) {
            recorder.InputChannelData(1, frame.data(), FrameBytes);
            // Keeps sound in step with pictures: after frame i the total reaches (i + 1) × 87 / 30
            // chunks, truncated. That is 2 after frame 0, 5 after frame 1 and all 87 after frame
            // 29.
            for (; chunk < (i + 1) * chunks / frames; ++chunk) {
                const auto pcm =
                    flvtest::sineChunk(ChunkBytes, 1000, 44100, std::int64_t(chunk) * 1024);
                recorder.InputChannelData(2, pcm.data(), ChunkBytes);
            }
        }
        // The first AAC frame is held back, so 86 frames are awaited.
        ASSERT_TRUE(waitForAudioFrames(path, chunks - 1));
        recorder.Stop();
    }
    const FlvFile f = parseFlv(path);
    EXPECT_EQ(f.typeFlags, 0x05);
    EXPECT_EQ(flvtest::countTags(f, 9), frames + 1);
    EXPECT_EQ(f.tags[0].type, 9);

    const auto streams = probeMedia(path).streams;
    ASSERT_EQ(streams.size(), 2u);
    // The order of the streams in the probe result is not relied on; each is picked by its codec.
    const ProbedStream& video = streams[0].codec == "h264" ? streams[0] : streams[1];
    const ProbedStream& audio = streams[0].codec == "h264" ? streams[1] : streams[0];
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.width, Width);
    EXPECT_EQ(video.height, Height);
    EXPECT_EQ(audio.codec, "aac");
    EXPECT_EQ(audio.sampleRate, 44100);
    EXPECT_EQ(audio.channels, 2);
    expectCleanDecode(path);

    // The eleventh frame, decoded top-down.
    const RunResult decoded = runShell("ffmpeg -nostdin -v error -i " + shellQuoted(path.string()) +
                                           " -map 0:v:0 -frames:v 11 -f rawvideo -pix_fmt rgb24 -",
                                       300s);
    ASSERT_EQ(decoded.exitCode, 0);
    const std::string& rgb = decoded.output;
    ASSERT_GE(rgb.size(), size_t(FrameBytes));
    // -frames:v 11 outputs frames 0 to 10 back to back, so the last FrameBytes bytes are the
    // eleventh frame.
    const auto* last = reinterpret_cast<const std::uint8_t*>(rgb.data() + rgb.size() - FrameBytes);
    struct Probe {
        int x, y, r, g, b;
    };
    // One probe at the centre of each quadrant, in top-down coordinates: (160, 120) is top-left
    // and must be blue.
    for (const Probe& p : {Probe{160, 120, 0, 0, 255}, Probe{480, 120, 255, 255, 255},
                           Probe{160, 360, 255, 0, 0}, Probe{480, 360, 0, 255, 0}}) {
        const std::uint8_t* px = last + (size_t(p.y) * Width + p.x) * 3;
        // A tolerance of 12 per component allows for the encoder's loss.
        EXPECT_NEAR(px[0], p.r, 12) << p.x << "," << p.y;
        EXPECT_NEAR(px[1], p.g, 12) << p.x << "," << p.y;
        EXPECT_NEAR(px[2], p.b, 12) << p.x << "," << p.y;
    }

    // The decoded sine still has its frequency: count rising zero crossings.
    const RunResult sound = runShell("ffmpeg -nostdin -v error -i " + shellQuoted(path.string()) +
                                         " -map 0:a:0 -f s16le -ac 1 -",
                                     300s);
    ASSERT_EQ(sound.exitCode, 0);
    const std::string& pcm = sound.output;
    // -ac 1 mixes down to mono 16-bit little-endian, two bytes a sample.
    const size_t samples = pcm.size() / 2;
    // Room for the 4096 skipped samples plus one full second, with margin.
    ASSERT_GT(samples, 44100u + 8192u);
    std::vector<std::int16_t> s(samples);
    std::memcpy(s.data(), pcm.data(), samples * 2);
    const size_t from = 4096, to = from + 44100;
    int crossings = 0;
    // Over one second, a 1000 Hz sine rises through zero about 1000 times; ±10 allows a few extra
    // or missed crossings.
    for (size_t i = from + 1; i < to; ++i)
        crossings += s[i - 1] < 0 && s[i] >= 0;
    EXPECT_NEAR(crossings, 1000, 10);
}

// Mono chunks of 4096 bytes hold two encoder frames (1024 samples each) and give two AAC frames
// each, stamped by their samples, with nothing left piling up in the encoder.
TEST(RecorderHelper, ChunksOfSeveralEncoderFramesGiveOneAacFrameForEach) {
    TempDir folder;
    const auto path = folder.file("mono.flv");
    const int chunks = 20;
    {
        RecorderHelper recorder;
        ASSERT_EQ(recorder.AddAudioChannelPcm(4096, 44100, 1, 16), 2);
        ASSERT_TRUE(recorder.InitChannels(flvtest::wide(path).c_str()));
        for (int k = 0; k < chunks; ++k) {
            // The stereo sine's left half-chunk is 1024 stereo samples: take two, keep the left.
            std::vector<char> mono(ChunkBytes);
            for (int half = 0; half < 2; ++half) {
                // Stereo sample i lies at byte 4i, with its left half in the first two bytes.
                // firstSample (2k + half) × 1024 keeps the phase continuous from one half to the
                // next.
                const auto stereo =
                    flvtest::sineChunk(ChunkBytes, 1000, 44100, std::int64_t(k * 2 + half) * 1024);
                for (int i = 0; i < 1024; ++i)
                    std::memcpy(&mono[size_t(half * 1024 + i) * 2], &stereo[size_t(i) * 4], 2);
            }
            recorder.InputChannelData(2, mono.data(), ChunkBytes);
        }
        // The encoder holds back its first frame only.
        ASSERT_TRUE(waitForAudioFrames(path, 2 * chunks - 1));
        recorder.Stop();
    }
    const FlvFile f = parseFlv(path);
    // 20 chunks give 40 encoder frames, minus the one held back: 39.
    EXPECT_EQ(audioFrameTags(f), 2 * chunks - 1);
    std::vector<std::uint32_t> stamps;
    for (const auto& t : f.tags) {
        if (t.type == 8 && t.data.size() > 1 && t.data[1] == 0x01)
            stamps.push_back(t.timestamp);
    }
    // 1024 samples at 44.1 kHz apart, counted from the first.
    for (size_t j = 0; j < stamps.size(); ++j) {
        // 1024 / 44100 s is 23.22 ms, so frame 10 should lie 232.2 ms after the first. 1 ms covers
        // truncation to whole milliseconds.
        const double expected = double(stamps[0]) + double(j) * 1024 * 1000 / 44100;
        EXPECT_NEAR(double(stamps[j]), expected, 1.0) << "frame " << j;
    }
    const auto streams = probeMedia(path).streams;
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].channels, 1);
}

// Frames come at 5 a second into a 15-frame channel (late ticks) while the sound comes in real
// time, as from a microphone: each picture stays within 100 ms of the sound recorded with it.
TEST(RecorderHelper, LateFramesKeepToTheClockOfTheSound) {
    using Clock = std::chrono::steady_clock;
    TempDir folder;
    const auto path = folder.file("late.flv");
    const int frames = 12;
    // Per video frame: the milliseconds of sound given before it.
    std::vector<double> soundBefore;
    int chunk = 0;
    {
        RecorderHelper recorder;
        ASSERT_EQ(recorder.AddVideoChannelRgb24(Width, Height, 15), 1);
        ASSERT_EQ(recorder.AddAudioChannelPcm(4096, 44100, 2, 16), 2);
        ASSERT_TRUE(recorder.InitChannels(flvtest::wide(path).c_str()));
        const auto frame = quadrantFrame();
        const auto begin = Clock::now();
        for (int i = 0; i < frames; ++i) {
            // Frame i is due 200 × i ms after the start: 5 a second, while the channel is set to
            // 15.
            std::this_thread::sleep_until(begin + std::chrono::milliseconds(200 * i));
            const double elapsedMs =
                std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
            // Gives every chunk whose end, (chunk + 1) × 23.22 ms, has passed. At about 200 ms,
            // chunks 0 to 7 (185.8 ms) go in, and chunk 8, ending at 209 ms, waits.
            for (; (chunk + 1) * 1024 * 1000.0 / 44100 <= elapsedMs; ++chunk) {
                const auto pcm =
                    flvtest::sineChunk(ChunkBytes, 1000, 44100, std::int64_t(chunk) * 1024);
                recorder.InputChannelData(2, pcm.data(), ChunkBytes);
            }
            // Milliseconds of sound given so far: 0 before frame 0 and 185.8 before frame 1.
            soundBefore.push_back(chunk * 1024 * 1000.0 / 44100);
            recorder.InputChannelData(1, frame.data(), FrameBytes);
        }
        // chunk counts every chunk given, and one AAC frame is held back.
        ASSERT_TRUE(waitForAudioFrames(path, chunk - 1));
        recorder.Stop();
    }
    const FlvFile f = parseFlv(path);
    std::vector<std::uint32_t> video;
    for (const auto& t : f.tags) {
        // Only NAL-unit video tags, leaving out the sequence header.
        if (t.type == 9 && t.data.size() > 1 && t.data[1] == 0x01)
            video.push_back(t.timestamp);
    }
    ASSERT_EQ(video.size(), size_t(frames));
    // Both are stamped from the recorder's clock, which the first frame started.
    for (int i = 1; i < frames; ++i)
        EXPECT_NEAR(double(video[size_t(i)] - video[0]), soundBefore[size_t(i)] - soundBefore[0],
                    100.0)
            << "frame " << i;
}

// ffprobe's key flag ('K' or '_') of every video packet, in file order.
std::string videoPacketFlags(const std::filesystem::path& path) {
    // ffprobe prints one line of flags per video packet, and the first character of each is kept.
    const RunResult probed =
        runShell("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " +
                     shellQuoted(path.string()),
                 120s);
    std::string keys;
    std::istringstream lines(probed.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty())
            keys += line[0];
    }
    return keys;
}

// The microphone often reaches the recorder before the first picture: the file's first tag is
// then an AAC frame stamped a little after the clock's start, while the first picture, the key
// frame, is stamped at the start itself. The take must still open with that key frame.
TEST(RecorderHelper, SoundBeforeTheFirstPictureKeepsTheFirstKeyFrame) {
    TempDir folder;
    const auto path = folder.file("sound-first.flv");
    const int frames = 20;
    {
        RecorderHelper recorder;
        ASSERT_EQ(recorder.AddVideoChannelRgb24(Width, Height, 15), 1);
        ASSERT_EQ(recorder.AddAudioChannelPcm(4096, 44100, 2, 16), 2);
        ASSERT_TRUE(recorder.InitChannels(flvtest::wide(path).c_str()));
        int chunk = 0;
        // Three chunks, about 70 ms of sound, arrive before any picture.
        for (; chunk < 3; ++chunk) {
            const auto pcm = flvtest::sineChunk(ChunkBytes, 440, 44100, std::int64_t(chunk) * 1024);
            recorder.InputChannelData(2, pcm.data(), ChunkBytes);
        }
        // The first picture comes as soon as the first AAC frame is in the file, well within a
        // frame period of the clock's start.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (audioFrameTags(parseFlv(path)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        const auto frame = quadrantFrame();
        for (int i = 0; i < frames; ++i) {
            recorder.InputChannelData(1, frame.data(), FrameBytes);
            // Three more chunks after each picture: 3 + 20 × 3 = 63 in all, so 62 AAC frames are
            // awaited.
            for (; chunk < 3 + (i + 1) * 3; ++chunk) {
                const auto pcm =
                    flvtest::sineChunk(ChunkBytes, 440, 44100, std::int64_t(chunk) * 1024);
                recorder.InputChannelData(2, pcm.data(), ChunkBytes);
            }
        }
        ASSERT_TRUE(waitForAudioFrames(path, chunk - 1));
        recorder.Stop();
    }
    const std::string keys = videoPacketFlags(path);
    // One packet per picture with none dropped, and the first must be a key frame.
    ASSERT_EQ(keys.size(), size_t(frames)) << keys;
    EXPECT_EQ(keys[0], 'K') << keys;
    // The parameter sets come first, and the audio tags count from the same zero as the video.
    const FlvFile f = parseFlv(path);
    ASSERT_FALSE(f.tags.empty());
    EXPECT_EQ(f.tags[0].type, 9);
    EXPECT_EQ(f.tags[0].data[1], 0x00);
    // The first NAL-unit video tag must be that key frame, stamped 0 even though audio tags come
    // before it.
    for (const auto& t : f.tags) {
        if (t.type == 9 && t.data[1] == 0x01) {
            EXPECT_EQ(t.data[0], 0x17) << "the first picture is a key frame";
            EXPECT_EQ(t.timestamp, 0u);
            break;
        }
    }
    // Every picture must decode: the count equals the 20 fed in.
    EXPECT_EQ(probeMedia(path, true).first("video")->decodedFrames, frames);
    expectCleanDecode(path);
}

// Looks for the library's full path in this process's memory map. The path ends each mapping line,
// so the trailing newline rules out longer names that begin the same way.
bool mapped(const std::string& file) {
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), {});
    return text.find((programFolder() / file).string() + "\n") != std::string::npos;
}

TEST(RecorderHelper, SimultaneousRecordersLoadTheirOwnEncoderLibraries) {
    TempDir folder;
    auto first = std::make_unique<RecorderHelper>();
    auto second = std::make_unique<RecorderHelper>();
    ASSERT_EQ(first->AddAudioChannelPcm(4096, 44100, 2, 16), 2);
    ASSERT_EQ(second->AddAudioChannelPcm(4096, 44100, 2, 16), 2);
    // Two recorders with audio channels map two copies of the encoder library, and not a third.
    EXPECT_TRUE(mapped("libaacplus.so"));
    EXPECT_TRUE(mapped("libaacplus_1.so"));
    EXPECT_FALSE(mapped("libaacplus_2.so"));
    {
        RecorderHelper third;
        // A third recorder maps the third copy, and a fourth recorder's audio channel is refused.
        EXPECT_EQ(third.AddAudioChannelPcm(4096, 44100, 2, 16), 2);
        EXPECT_TRUE(mapped("libaacplus_2.so"));
        RecorderHelper fourth;
        EXPECT_EQ(fourth.AddAudioChannelPcm(4096, 44100, 2, 16), -1);
    }
    // The third copy is unmapped once its recorder is destroyed.
    EXPECT_FALSE(mapped("libaacplus_2.so"));

    // Both record at the same time into files of their own.
    const auto pathA = folder.file("a.flv"), pathB = folder.file("b.flv");
    ASSERT_EQ(first->AddVideoChannelRgb24(Width, Height, 15), 1);
    ASSERT_EQ(second->AddVideoChannelRgb24(Width, Height, 15), 1);
    ASSERT_TRUE(first->InitChannels(flvtest::wide(pathA).c_str()));
    ASSERT_TRUE(second->InitChannels(flvtest::wide(pathB).c_str()));
    const auto frame = flvtest::solidFrame(Width, Height, 90, 90, 90);
    // Both recorders get the same frames and chunks in turn; 12 chunks give 11 AAC frames each.
    for (int k = 0; k < 12; ++k) {
        const auto pcm = flvtest::sineChunk(ChunkBytes, 440, 44100, std::int64_t(k) * 1024);
        for (RecorderHelper* r : {first.get(), second.get()}) {
            r->InputChannelData(1, frame.data(), FrameBytes);
            r->InputChannelData(2, pcm.data(), ChunkBytes);
        }
    }
    ASSERT_TRUE(waitForAudioFrames(pathA, 11));
    ASSERT_TRUE(waitForAudioFrames(pathB, 11));
    first.reset();
    second.reset();
    // With both recorders gone, the first copy is unmapped as well.
    EXPECT_FALSE(mapped("libaacplus.so"));
    for (const auto& path : {pathA, pathB}) {
        EXPECT_EQ(probeMedia(path).streams.size(), 2u) << path;
        expectCleanDecode(path);
    }
}

TEST(RecorderHelper, AFullDiskKeepsWhatWasWritten) {
    TempDir folder;
    const auto path = folder.file("full.flv");
    constexpr rlim_t Limit = 150000;
    // The size limit is set in a child process, so it does not bind the test program itself.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file size limit fails writes the way a full disk does.
        std::signal(SIGXFSZ, SIG_IGN);
        // 150000 bytes as both soft and hard limit. With SIGXFSZ ignored, writes past it fail
        // instead of ending the process.
        const rlimit limit{Limit, Limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // A fixed seed gives the same noise on every run. Noise in 112..143 compresses poorly, so
        // 45 frames reach the limit.
        std::mt19937 random(3);
        std::vector<char> frame(FrameBytes);
        {
            RecorderHelper recorder;
            if (recorder.AddVideoChannelRgb24(Width, Height, 15) != 1 ||
                !recorder.InitChannels(flvtest::wide(path).c_str()))
                ::_exit(3);
            for (int i = 0; i < 45; ++i) {
                for (auto& byte : frame)
                    byte = char(112 + random() % 32);
                recorder.InputChannelData(1, frame.data(), FrameBytes);
            }
            recorder.Stop();
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit status 0 means the recording ran to Stop despite the failed writes.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The file was filled exactly to the limit.
    EXPECT_EQ(std::filesystem::file_size(path), Limit);
    const FlvFile f = parseFlv(path);
    EXPECT_TRUE(f.headerValid);
    // At least the sequence header and one frame are whole.
    EXPECT_GE(f.tags.size(), 2u);
    // The cut last tag leaves no final PreviousTagSize.
    EXPECT_FALSE(f.hasFinalTagSize);
}

TEST(RecorderHelper, WithoutEncoderLibrariesVideoStillRecords) {
    TempDir folder;
    const auto probeProgram = programFolder() / "flvrecord_noaac_probe";
    // The copy sits in a folder with nothing else in it.
    const auto copy = folder.file("flvrecord_noaac_probe");
    std::filesystem::copy_file(probeProgram, copy);
    // Both runs get the same LD_LIBRARY_PATH, pointing at the build's folder.
    const std::string libraries = "LD_LIBRARY_PATH=" + shellQuoted(programFolder().string()) + " ";
    // Beside the build's libraries the audio channel is there; in a folder of its own it is not.
    RunResult run = runShell(libraries + shellQuoted(probeProgram.string()) + " " +
                                 shellQuoted(folder.file("with.flv").string()),
                             120s);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "audio=2 video=1 init=1\n");
    run = runShell(libraries + shellQuoted(copy.string()) + " " +
                       shellQuoted(folder.file("without.flv").string()),
                   120s);
    EXPECT_EQ(run.exitCode, 0);
    // The audio channel is refused, yet the video channel, numbered 1, and InitChannels still
    // work.
    EXPECT_EQ(run.output, "audio=-1 video=1 init=1\n");
    const FlvFile f = parseFlv(folder.file("without.flv"));
    EXPECT_EQ(f.typeFlags, 0x01);
    // The sequence header plus the 15 pictures; the PCM given on channel 2 leaves no tag.
    EXPECT_EQ(f.tags.size(), 16u);
    const auto streams = probeMedia(folder.file("without.flv")).streams;
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].codec, "h264");
    expectCleanDecode(folder.file("without.flv"));
}

}  // namespace
