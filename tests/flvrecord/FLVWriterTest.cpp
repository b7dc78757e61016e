/*
 * Drives FLVWriter into an FLVIO file in a temporary folder, then parses the file back with
 * parseFlv to check the bytes tag by tag. The fixture's open declares the codecs, passes an AVC
 * configuration built by videoConfig and a fixed audio configuration, attaches the IO and writes
 * the header. close calls finish and reset before parsing, so each test reads a complete file.
 * Timestamps go in as counts of 100 ns and come out as milliseconds counted from the file's zero
 * point.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FLVIO.h"
#include "FLVWriter.h"
#include "FlvTestSupport.h"

using flvtest::FlvFile;
using flvtest::parseFlv;

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes Sps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF};
const Bytes Pps = {0x68, 0xCE, 0x3C, 0x80};
constexpr std::int64_t Ms = 10000;  // 100-ns units in a millisecond

// Builds the writer's video configuration input: each parameter set behind a two-byte big-endian
// length, SPS first. For Sps and Pps this gives 0, 8, eight bytes, 0, 4, four bytes: 16 bytes in
// all.
Bytes videoConfig(const Bytes& sps, const Bytes& pps) {
    Bytes b = {std::uint8_t(sps.size() >> 8), std::uint8_t(sps.size())};
    b.insert(b.end(), sps.begin(), sps.end());
    b.push_back(std::uint8_t(pps.size() >> 8));
    b.push_back(std::uint8_t(pps.size()));
    b.insert(b.end(), pps.begin(), pps.end());
    return b;
}

class FLVWriterTest : public testing::Test {
protected:
    // Both configurations are set even for a stream that is not declared, so the streams differ
    // only in their codec ids, and the header's type flags follow those ids. The header is written
    // last, after the IO and configurations are in place.
    void open(bool video, bool audio, int channels = 2) {
        ASSERT_TRUE(io.open(folder.file("w.flv").string()));
        if (video)
            writer.setVideoCodecId(FLVWriter::VideoCodecAvc);
        if (audio) {
            writer.setAudioCodecId(FLVWriter::AudioCodecAac);
            writer.setAudioChannels(channels);
        }
        const Bytes config = videoConfig(Sps, Pps);
        writer.setVideoConfig(int(config.size()), config.data());
        const Bytes asc = {0x12, 0x10};
        writer.setAudioConfig(2, asc.data());
        writer.setIO(&io);
        writer.writeHeader();
    }
    // finish completes the file before it is read. reset lets the same writer open another file
    // later, as the time-base test does.
    FlvFile close() {
        writer.finish();
        writer.reset();
        return parseFlv(folder.file("w.flv"));
    }

    TempDir folder;
    FLVIO io;
    FLVWriter writer;
};

// flags is the expected FLV header TypeFlags byte: 0x01 for video, 0x04 for audio, and 0x05 for
// both.
struct FlagCase {
    bool video, audio;
    int flags;
};

class FLVWriterFlags : public FLVWriterTest, public testing::WithParamInterface<FlagCase> {};

// With no packets the file holds only the header and the zero PreviousTagSize after it, which
// parseFlv reports as the final tag size.
TEST_P(FLVWriterFlags, HeaderDeclaresTheStreams) {
    open(GetParam().video, GetParam().audio);
    const FlvFile f = close();
    ASSERT_TRUE(f.headerValid);
    EXPECT_EQ(f.typeFlags, GetParam().flags);
    EXPECT_TRUE(f.tags.empty());
    ASSERT_TRUE(f.hasFinalTagSize);
    EXPECT_EQ(f.finalTagSize, 0u);
}

INSTANTIATE_TEST_SUITE_P(Streams, FLVWriterFlags,
                         testing::Values(FlagCase{true, false, 0x01}, FlagCase{false, true, 0x04},
                                         FlagCase{true, true, 0x05}),
                         [](const testing::TestParamInfo<FlagCase>& info) {
                             // Test names read Video, Audio or VideoAudio.
                             return std::string(info.param.video ? "Video" : "") +
                                    (info.param.audio ? "Audio" : "");
                         });

TEST_F(FLVWriterTest, VideoOnlyStartsWithTheAvcSequenceHeader) {
    open(true, false);
    const Bytes au = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21};
    // A start far from zero shows the rebasing: the first frame is stamped 0 however large its
    // clock value.
    const std::int64_t start = 987654321 * Ms;
    // 25 frames a second: one frame interval is 40 ms.
    for (int n = 0; n < 3; ++n) {
        // 400000 units of 100 ns are 40 ms, and each frame ends where the next one starts.
        const std::int64_t t = start + n * 400000;
        EXPECT_EQ(writer.writeVideo(au.data(), int(au.size()), n == 0, t, t + 400000), 0);
    }
    const FlvFile f = close();
    ASSERT_EQ(f.tags.size(), 4u);
    EXPECT_EQ(f.tags[0].previousTagSize, 0u);
    // 28 bytes: the 5-byte tag header, 7 fixed record bytes, and the 8-byte SPS and 4-byte PPS,
    // each behind a two-byte length (5 + 7 + 2 + 8 + 2 + 4).
    const Bytes record = {0x17, 0x00, 0, 0,    0,    0x01, 0x42, 0xC0, 0x1E, 0xFF,
                          0xE1, 0,    8, 0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80,
                          0xBF, 0x01, 0, 4,    0x68, 0xCE, 0x3C, 0x80};
    EXPECT_EQ(f.tags[0].type, 9);
    EXPECT_EQ(f.tags[0].timestamp, 0u);
    EXPECT_EQ(f.tags[0].data, record);
    for (int n = 1; n <= 3; ++n) {
        const auto& tag = f.tags[size_t(n)];
        EXPECT_EQ(tag.type, 9);
        // Frame n - 1 starts (n - 1) × 40 ms after the first: 0, 40, 80.
        EXPECT_EQ(tag.timestamp, std::uint32_t(40 * (n - 1)));
        EXPECT_EQ(tag.previousTagSize, 11 + f.tags[size_t(n - 1)].dataSize);
        // Only the first frame is a key frame (0x17, against 0x27 for the others). 0x01 marks a
        // NAL-unit packet. The next three bytes give 40, end minus start in ms, as the composition
        // offset. The four-byte start code becomes the NAL unit's big-endian length, 4.
        const Bytes expected = {
            std::uint8_t(n == 1 ? 0x17 : 0x27), 0x01, 0, 0, 40, 0, 0, 0, 4, 0x65, 0x88, 0x84, 0x21};
        EXPECT_EQ(tag.data, expected) << "frame " << n - 1;
    }
    ASSERT_TRUE(f.hasFinalTagSize);
    // The file ends with the last tag's PreviousTagSize: 11 header bytes plus its data.
    EXPECT_EQ(f.finalTagSize, 11 + f.tags.back().dataSize);
}

TEST_F(FLVWriterTest, EveryNalUnitOfAnAccessUnitGetsALengthPrefix) {
    open(true, false);
    // An SEI and a slice behind four-byte start codes, a second slice behind a three-byte one.
    const Bytes au = {0, 0,    0,    1,    0x06, 0x05, 0x01, 0x80, 0,    0,   0,
                      1, 0x65, 0xB8, 0x00, 0x40, 0,    0,    1,    0x65, 0x11};
    writer.writeVideo(au.data(), int(au.size()), true, 0, 666666);
    const FlvFile f = close();
    ASSERT_EQ(f.tags.size(), 2u);
    // Every NAL unit keeps its bytes and gets a four-byte length, whatever the length of its start
    // code: SEI 4, slice 4, second slice 2. The end time of 666666 units truncates to a 66 ms
    // offset.
    const Bytes expected = {0x17, 0x01, 0, 0,    66,   0,    0,    0, 4, 0x06, 0x05, 0x01, 0x80, 0,
                            0,    0,    4, 0x65, 0xB8, 0x00, 0x40, 0, 0, 0,    2,    0x65, 0x11};
    EXPECT_EQ(f.tags[1].data, expected);
}

TEST_F(FLVWriterTest, LargeParameterSetsAreKeptWhole) {
    Bytes sps = Sps;
    sps.resize(150, 0x5A);
    const Bytes config = videoConfig(sps, Pps);
    open(true, false);
    // writeHeader writes no tags, as HeaderDeclaresTheStreams shows, so this later configuration
    // is the one the sequence header carries.
    writer.setVideoConfig(int(config.size()), config.data());
    const Bytes au = {0, 0, 0, 1, 0x65, 0x01};
    writer.writeVideo(au.data(), int(au.size()), true, 0, 666666);
    const FlvFile f = close();
    ASSERT_EQ(f.tags.size(), 2u);
    const Bytes& data = f.tags[0].data;
    // 5 tag-header bytes, the two sets, and 11 record bytes: 7 fixed plus two 2-byte lengths. The
    // SPS starts after the 5-byte header and 8 record bytes, and the PPS fills the last 4.
    ASSERT_EQ(data.size(), 5 + sps.size() + Pps.size() + 11);
    EXPECT_TRUE(std::equal(sps.begin(), sps.end(), data.begin() + 5 + 8));
    EXPECT_TRUE(std::equal(Pps.begin(), Pps.end(), data.end() - 4));
}

TEST_F(FLVWriterTest, AudioOnlyWritesTheAacSequenceHeaderThenRawFrames) {
    open(false, true, 1);
    const Bytes frame = {0x21, 0x10, 0x05};
    // The second frame is 232199 units, 23.2199 ms, after the first, so it is stamped 23.
    writer.writeAudio(frame.data(), int(frame.size()), 5000 * Ms);
    writer.writeAudio(frame.data(), int(frame.size()), 5000 * Ms + 232199);
    const FlvFile f = close();
    ASSERT_EQ(f.tags.size(), 3u);
    EXPECT_EQ(f.typeFlags, 0x04);
    EXPECT_EQ(f.tags[0].type, 8);
    EXPECT_EQ(f.tags[0].data, (Bytes{0xAF, 0x00, 0x12, 0x10}));
    // With one channel, the frames' first byte is 0xAE, while the sequence header keeps 0xAF. The
    // byte after it is 0x00 for the AAC sequence header and 0x01 for a raw frame.
    EXPECT_EQ(f.tags[1].data, (Bytes{0xAE, 0x01, 0x21, 0x10, 0x05}));
    EXPECT_EQ(f.tags[1].timestamp, 0u);
    EXPECT_EQ(f.tags[2].timestamp, 23u);
}

TEST_F(FLVWriterTest, AvcSequenceHeaderComesFirstEvenWhenAudioArrivesFirst) {
    open(true, true);
    const Bytes frame = {0x21, 0x10};
    writer.writeAudio(frame.data(), 2, 100 * Ms);
    writer.writeAudio(frame.data(), 2, 123 * Ms);
    const FlvFile f = close();
    ASSERT_EQ(f.tags.size(), 4u);
    EXPECT_EQ(f.tags[0].type, 9);
    // With video declared, the first audio packet makes the writer put the AVC sequence header
    // ahead of the AAC one. Audio then counts from 100 ms, so 123 ms gives 23.
    EXPECT_EQ(f.tags[0].data[1], 0x00);
    EXPECT_EQ(f.tags[1].type, 8);
    EXPECT_EQ(f.tags[1].data[1], 0x00);
    EXPECT_EQ(f.tags[2].data, (Bytes{0xAF, 0x01, 0x21, 0x10}));
    EXPECT_EQ(f.tags[3].timestamp, 23u);
}

TEST_F(FLVWriterTest, AudioEarlierThanTheFirstFrameIsDropped) {
    open(true, true);
    const Bytes au = {0, 0, 0, 1, 0x65, 0x01};
    // The key frame at 1000 ms sets the zero. The 950 ms packet would fall before it and is not
    // written, while 1010 ms becomes 10.
    writer.writeVideo(au.data(), int(au.size()), true, 1000 * Ms, 1066 * Ms);
    const Bytes frame = {0x21, 0x10};
    writer.writeAudio(frame.data(), 2, 950 * Ms);
    writer.writeAudio(frame.data(), 2, 1010 * Ms);
    const FlvFile f = close();
    // AVC header, frame, AAC header (written before the drop), the later audio frame.
    ASSERT_EQ(f.tags.size(), 4u);
    EXPECT_EQ(f.tags[2].type, 8);
    EXPECT_EQ(f.tags[2].data[1], 0x00);
    EXPECT_EQ(f.tags[3].type, 8);
    EXPECT_EQ(f.tags[3].timestamp, 10u);
    // The dropped packet leaves no tag, so the PreviousTagSize chain runs straight from the AAC
    // header to the kept frame.
    EXPECT_EQ(f.tags[3].previousTagSize, 11 + f.tags[2].dataSize);
}

TEST_F(FLVWriterTest, WithATimeBaseAKeyFrameAtTheBaseFollowsLaterAudio) {
    open(true, true);
    // A time base fixes the zero in advance. Audio written before the first picture keeps its own
    // offset (1023 ms gives 23), and the key frame at the base still gets 0 although it comes
    // later.
    writer.setTimeBase(1000 * Ms);
    const Bytes frame = {0x21, 0x10};
    writer.writeAudio(frame.data(), 2, 1023 * Ms);
    const Bytes au = {0, 0, 0, 1, 0x65, 0x01};
    writer.writeVideo(au.data(), int(au.size()), true, 1000 * Ms, 1066 * Ms);
    writer.writeVideo(au.data(), int(au.size()), false, 1066 * Ms, 1133 * Ms);
    const FlvFile f = close();
    // AVC header, AAC header, audio at 23, the key frame at 0, the next frame at 66.
    ASSERT_EQ(f.tags.size(), 5u);
    EXPECT_EQ(f.tags[2].type, 8);
    EXPECT_EQ(f.tags[2].timestamp, 23u);
    EXPECT_EQ(f.tags[3].type, 9);
    EXPECT_EQ(f.tags[3].data[0], 0x17);
    EXPECT_EQ(f.tags[3].timestamp, 0u);
    EXPECT_EQ(f.tags[4].timestamp, 66u);
    // A new file counts from its own first packet again.
    writer.setTimeBase(0);
    writer.reset();
    open(true, false);
    writer.writeVideo(au.data(), int(au.size()), true, 500 * Ms, 566 * Ms);
    EXPECT_EQ(close().tags.at(1).timestamp, 0u);
}

TEST_F(FLVWriterTest, LateTimestampsFillTheExtendedByte) {
    open(true, false);
    const Bytes au = {0, 0, 0, 1, 0x65, 0x01};
    writer.writeVideo(au.data(), int(au.size()), true, 0, 666666);
    // 2^24 + 5 ms: the low 24 bits hold 5 and the extended byte, the highest, holds 1. parseFlv
    // puts them back together as 16777221.
    const std::int64_t late = (16777216LL + 5) * Ms;
    writer.writeVideo(au.data(), int(au.size()), false, late, late + 666666);
    const FlvFile f = close();
    ASSERT_EQ(f.tags.size(), 3u);
    EXPECT_EQ(f.tags[2].timestamp, 16777221u);
    const auto raw = flvtest::readFile(folder.file("w.flv"));
    // The last tag's header: Timestamp 00 00 05, TimestampExtended 01.
    const size_t header = raw.size() - 4 - f.tags[2].dataSize - 11;
    EXPECT_EQ(raw[header + 4], 0);
    EXPECT_EQ(raw[header + 5], 0);
    EXPECT_EQ(raw[header + 6], 5);
    EXPECT_EQ(raw[header + 7], 1);
}

TEST_F(FLVWriterTest, PacketsOfAnUndeclaredKindOrWithoutAFileAreNotWritten) {
    open(true, false);
    const Bytes frame = {0x21, 0x10};
    // Audio was not declared in open, so writeAudio refuses with -1 and no tag appears.
    EXPECT_EQ(writer.writeAudio(frame.data(), 2, 0), -1);
    const FlvFile f = close();
    EXPECT_TRUE(f.tags.empty());
    // Once the writer has been reset, the same calls return 0 instead.
    EXPECT_EQ(writer.writeAudio(frame.data(), 2, 0), 0);
    EXPECT_EQ(writer.finish(), 0);
}

}  // namespace
