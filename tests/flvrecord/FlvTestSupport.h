#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"

namespace flvtest {

struct FlvTag {
    int type = 0;  // 8 audio, 9 video
    std::uint32_t previousTagSize = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t timestamp = 0;  // with TimestampExtended
    std::vector<std::uint8_t> data;
};

struct FlvFile {
    bool headerValid = false;
    int typeFlags = 0;
    std::vector<FlvTag> tags;
    // The PreviousTagSize after the last whole tag, when the file ends with one.
    bool hasFinalTagSize = false;
    std::uint32_t finalTagSize = 0;
};

std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
// Parses whole tags; a cut last tag is left out.
FlvFile parseFlv(const std::vector<std::uint8_t>& bytes);
FlvFile parseFlv(const std::filesystem::path& path);
int countTags(const FlvFile& file, int type);

std::wstring wide(const std::filesystem::path& path);

// A bottom-up B,G,R frame of one colour (r, g, b).
std::vector<char> solidFrame(int width, int height, int r, int g, int b);
// Interleaved 16-bit stereo sine chunks, continuing the phase from |firstSample|.
std::vector<char> sineChunk(int bytes, double frequency, int sampleRate, std::int64_t firstSample);

}  // namespace flvtest
