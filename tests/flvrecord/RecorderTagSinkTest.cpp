/*
 * Checks that a recorder with a tag sink hands the sink the same FLV tags it writes to the file.
 * CollectingSink copies every tag it receives under a mutex. feed pushes solid RGB frames on
 * channel 1 and sine PCM chunks on channel 2. Each test then compares the sink's tags with the
 * file's tags as parsed by parseFlv. The first test detaches the sink partway through a take; the
 * second streams with no file, then opens and closes a take while frames keep flowing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "FlvTestSupport.h"
#include "MediaProbe.h"
#include "WaitUntil.h"
#include "flvrecord/FlvTagSink.h"
#include "flvrecord/RecorderHelper.h"

using flvtest::FlvFile;
using flvtest::parseFlv;
using namespace std::chrono_literals;

namespace {

constexpr int Width = 640;
constexpr int Height = 480;
// 640 * 480 * 3 = 921600 bytes, one RGB24 picture as channel 1 expects it.
constexpr int FrameBytes = Width * Height * 3;
constexpr int ChunkBytes = 4096;

// An owned copy of one received tag; data holds the payload bytes, so the record can be compared
// after the recorder is gone.
struct SunkTag {
    int type = 0;
    std::int64_t timeMs = 0;
    bool keyframe = false;
    bool sequenceHeader = false;
    std::vector<std::uint8_t> data;
};

// Keeps every tag the recorder hands over, as a live stream would receive them.
class CollectingSink : public FlvTagSink {
public:
    // The lock lets the test thread read tags_ through tags(), as waitUntil does while polling,
    // even if tags are still arriving.
    void onFlvTag(const FlvTag& tag) override {
        std::lock_guard lock(lock_);
        tags_.push_back({tag.type, tag.timeMs, tag.keyframe, tag.sequenceHeader,
                         std::vector<std::uint8_t>(tag.data, tag.data + tag.size)});
    }
    // Returns a copy taken under the lock, so callers can iterate without holding it.
    std::vector<SunkTag> tags() const {
        std::lock_guard lock(lock_);
        return tags_;
    }
    // Leaves out sequence headers, so index i lines up with index i of fileFrames for the same
    // type.
    std::vector<SunkTag> frames(int type) const {
        std::vector<SunkTag> out;
        for (const SunkTag& t : tags())
            if (t.type == type && !t.sequenceHeader)
                out.push_back(t);
        return out;
    }
    int count(int type) const { return int(frames(type).size()); }

private:
    mutable std::mutex lock_;
    std::vector<SunkTag> tags_;
};

// Byte 1 of an AVC video or AAC audio payload is the packet type: 0x00 is a sequence header and
// 0x01 is coded data. Only the coded frames are kept. The size check skips payloads too short to
// carry that byte.
std::vector<flvtest::FlvTag> fileFrames(const FlvFile& f, int type) {
    std::vector<flvtest::FlvTag> out;
    for (const auto& t : f.tags)
        if (t.type == type && t.data.size() > 1 && t.data[1] == 0x01)
            out.push_back(t);
    return out;
}

// Audio chunk numbers come from the absolute frame index, so consecutive calls continue the sine
// without gaps. Frame 0 sends chunks 0 to 1, frame 1 sends 2 to 4 and frame 2 sends 5 to 7; 30
// frames send 87 chunks in all.
void feed(RecorderHelper& recorder, int frames, int firstFrame, int r, int g, int b) {
    const auto picture = flvtest::solidFrame(Width, Height, r, g, b);
    for (int i = 0; i < frames; ++i) {
        recorder.InputChannelData(1, picture.data(), FrameBytes);
        // About 2.9 chunks of 44.1 kHz stereo a frame at 15 frames a second.
        for (int c = (firstFrame + i) * 87 / 30; c < (firstFrame + i + 1) * 87 / 30; ++c) {
            // 4096 bytes of 16-bit stereo is 1024 samples, so chunk c starts at sample c * 1024.
            const auto pcm = flvtest::sineChunk(ChunkBytes, 440, 44100, std::int64_t(c) * 1024);
            recorder.InputChannelData(2, pcm.data(), ChunkBytes);
        }
    }
}

TEST(RecorderTagSink, TheStreamCarriesTheFramesOfTheFile) {
    TempDir folder;
    const auto path = folder.file("take.flv");
    CollectingSink sink;
    {
        RecorderHelper recorder;
        // feed hard-codes channel ids 1 and 2, so the ids handed out must be exactly these.
        ASSERT_EQ(recorder.AddVideoChannelRgb24(Width, Height, 15), 1);
        ASSERT_EQ(recorder.AddAudioChannelPcm(4096, 44100, 2, 16), 2);
        // The sink is attached before InitChannels, so it also receives the sequence headers
        // checked at the end.
        recorder.SetTagSink(&sink);
        ASSERT_TRUE(recorder.InitChannels(flvtest::wide(path).c_str()));
        feed(recorder, 30, 0, 200, 40, 40);
        // Tags reach the sink after the input calls return, so the test waits until most of the 87
        // audio chunks have arrived before detaching.
        ASSERT_TRUE(waitUntil([&] { return sink.count(8) >= 80; }, 60s, 10ms));
        recorder.SetTagSink(nullptr);
        // Frames 30 to 34 go only to the file; firstFrame 30 keeps the audio chunk numbering
        // running on.
        feed(recorder, 5, 30, 200, 40, 40);
        // Stopping inside the block finishes the file before it is parsed below.
        recorder.Stop();
    }
    const FlvFile f = parseFlv(path);
    const auto fileVideo = fileFrames(f, 9);
    const auto fileAudio = fileFrames(f, 8);
    const auto sunkVideo = sink.frames(9);
    const auto sunkAudio = sink.frames(8);
    // The detached sink saw none of the last five frames; the file has them all.
    ASSERT_EQ(sunkVideo.size(), 30u);
    ASSERT_EQ(fileVideo.size(), 35u);
    for (size_t i = 0; i < sunkVideo.size(); ++i) {
        EXPECT_EQ(sunkVideo[i].data, fileVideo[i].data) << "video frame " << i;
        // 0x17 in byte 0 is frame type 1 (key frame) with codec id 7 (AVC).
        EXPECT_EQ(sunkVideo[i].keyframe, fileVideo[i].data[0] == 0x17) << i;
        // The sink's clock is the recorder's; the file's starts at its first tag.
        EXPECT_EQ(sunkVideo[i].timeMs - sunkVideo[0].timeMs,
                  std::int64_t(fileVideo[i].timestamp) - fileVideo[0].timestamp);
    }
    // The file also holds audio encoded after the sink was detached, so only the sink's prefix is
    // compared.
    ASSERT_GE(fileAudio.size(), sunkAudio.size());
    for (size_t i = 0; i < sunkAudio.size(); ++i)
        EXPECT_EQ(sunkAudio[i].data, fileAudio[i].data) << "audio frame " << i;

    // The sequence headers came first and are the file's.
    const auto all = sink.tags();
    ASSERT_GE(all.size(), 2u);
    EXPECT_TRUE(all[0].sequenceHeader);
    EXPECT_EQ(all[0].type, 9);
    EXPECT_EQ(all[0].data, f.tags[0].data);
    bool audioHeader = false;
    for (const auto& t : all) {
        if (t.type == 8 && t.sequenceHeader) {
            audioHeader = true;
            for (const auto& ft : f.tags) {
                // AAC packet type 0x00 marks the file's audio sequence header.
                if (ft.type == 8 && ft.data[1] == 0x00)
                    EXPECT_EQ(t.data, ft.data);
            }
        }
    }
    EXPECT_TRUE(audioHeader);
}

// Streaming alone, then a take opened and closed while the frames flow: the one encoder serves
// both, and the take is a file of its own that starts with a key frame.
TEST(RecorderTagSink, ATakeOpenedWhileStreamingStartsWithAKeyFrame) {
    TempDir folder;
    const auto path = folder.file("middle.flv");
    CollectingSink sink;
    RecorderHelper recorder;
    ASSERT_EQ(recorder.AddVideoChannelRgb24(Width, Height, 15), 1);
    ASSERT_EQ(recorder.AddAudioChannelPcm(4096, 44100, 2, 16), 2);
    recorder.SetTagSink(&sink);
    ASSERT_TRUE(recorder.InitChannelsWithoutFile());
    feed(recorder, 7, 0, 40, 40, 200);
    ASSERT_TRUE(recorder.InitChannels(flvtest::wide(path).c_str()));
    feed(recorder, 20, 7, 40, 200, 40);
    ASSERT_TRUE(waitUntil([&] { return fileFrames(parseFlv(path), 8).size() >= 40; }, 60s, 10ms));
    recorder.CloseFile();
    const auto closedSize = std::filesystem::file_size(path);
    feed(recorder, 10, 27, 40, 200, 40);
    EXPECT_EQ(std::filesystem::file_size(path), closedSize);
    recorder.Stop();

    const auto video = sink.frames(9);
    ASSERT_EQ(video.size(), 37u);
    EXPECT_TRUE(video[0].keyframe);
    // The take's first frame (the eighth the encoder made) was made a key frame for it.
    EXPECT_TRUE(video[7].keyframe);

    const FlvFile f = parseFlv(path);
    ASSERT_TRUE(f.headerValid);
    EXPECT_EQ(f.typeFlags, 0x05);
    EXPECT_EQ(f.tags[0].type, 9);
    EXPECT_EQ(f.tags[0].data[1], 0x00);
    const auto fileVideo = fileFrames(f, 9);
    ASSERT_EQ(fileVideo.size(), 20u);
    EXPECT_EQ(fileVideo[0].data[0], 0x17);
    EXPECT_EQ(fileVideo[0].data, video[7].data);
    EXPECT_TRUE(f.hasFinalTagSize);

    const auto streams = probeMedia(path).streams;
    ASSERT_EQ(streams.size(), 2u);
    const RunResult decode = runShell(
        "ffmpeg -nostdin -v error -i " + shellQuoted(path.string()) + " -f null - 2>&1", 300s);
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "");
}

}  // namespace
