/*
 * Checks three things: building the two-byte AAC AudioSpecificConfig from an ADTS header,
 * measuring that header, and the FLV duration of a raw PCM chunk. Headers come from a local
 * builder, so each case changes one field.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "AudioSpecificConfig.h"
#include "FlvCreator.h"

namespace {

// An ADTS header without CRC for |profile| (0 Main, 1 LC), a rate index and channel count.
std::vector<std::uint8_t> adts(int profile, int frequencyIndex, int channels, int length = 100) {
    // Bytes 3 to 5 carry the 13-bit frame length. The 11 one-bits after it are the buffer
    // fullness, and the low two bits of byte 6 mean a single raw data block.
    return {0xFF,
            0xF1,
            std::uint8_t((profile << 6) | (frequencyIndex << 2) | (channels >> 2)),
            std::uint8_t(((channels & 3) << 6) | (length >> 11)),
            std::uint8_t((length >> 3) & 0xFF),
            std::uint8_t(((length & 7) << 5) | 0x1F),
            0xFC};
}

TEST(AudioSpecificConfig, LcAt44100StereoIs1210) {
    const auto header = adts(1, 4, 2);
    // The object type is profile plus one, so the bits are 00010, then index 0100, then channels
    // 0010, then three zero bits, which gives 0x12 0x10.
    EXPECT_EQ(audioSpecificConfigFromAdts(header.data(), int(header.size())),
              (std::vector<std::uint8_t>{0x12, 0x10}));
    EXPECT_EQ(adtsHeaderSize(header.data(), int(header.size())), 7);
}

TEST(AudioSpecificConfig, MainAt48000Mono) {
    const auto header = adts(0, 3, 1);
    // object type 1, index 3, one channel: 00001 0011 0001 000
    EXPECT_EQ(audioSpecificConfigFromAdts(header.data(), int(header.size())),
              (std::vector<std::uint8_t>{0x09, 0x88}));
}

TEST(AudioSpecificConfig, RefusesWhatIsNoLcOrMainAdts) {
    // Profile 2 is neither Main nor LC, so it must be refused.
    auto ssr = adts(2, 4, 2);
    EXPECT_TRUE(audioSpecificConfigFromAdts(ssr.data(), int(ssr.size())).empty());
    auto badRate = adts(1, 13, 2);
    EXPECT_TRUE(audioSpecificConfigFromAdts(badRate.data(), int(badRate.size())).empty());
    auto noSync = adts(1, 4, 2);
    noSync[0] = 0x21;
    EXPECT_TRUE(audioSpecificConfigFromAdts(noSync.data(), int(noSync.size())).empty());
    EXPECT_EQ(adtsHeaderSize(noSync.data(), int(noSync.size())), 0);
    auto tooShort = adts(1, 4, 2);
    EXPECT_TRUE(audioSpecificConfigFromAdts(tooShort.data(), 6).empty());
    auto withCrc = adts(1, 4, 2);
    // 0xF0 clears protection_absent, so two CRC bytes follow and the header is nine bytes.
    withCrc[1] = 0xF0;
    withCrc.resize(9);
    EXPECT_EQ(adtsHeaderSize(withCrc.data(), int(withCrc.size())), 9);
    // Cut before its CRC ends it is no header.
    EXPECT_EQ(adtsHeaderSize(withCrc.data(), 8), 0);
}

TEST(AudioTimestamps, ChunkOf4096BytesAt44100StereoLasts232199) {
    // 4096 bytes of 16-bit stereo, or 2048 bytes of mono, are 1024 samples. 1024 / 44100 s is
    // 232199 in 100 ns units, and 1024 / 48000 s gives 213333.
    EXPECT_EQ(FlvCreator::chunkDuration(4096, 16, 44100, 2), 232199);
    EXPECT_EQ(FlvCreator::chunkDuration(2048, 16, 44100, 1), 232199);
    EXPECT_EQ(FlvCreator::chunkDuration(4096, 16, 48000, 2), 213333);
    EXPECT_EQ(FlvCreator::chunkDuration(4096, 16, 0, 2), 0);
}

}  // namespace
