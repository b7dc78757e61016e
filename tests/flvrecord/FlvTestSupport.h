#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace flvtest {

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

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

// Runs |command| through the shell; returns its standard output (and standard error when
// |withStderr|) and sets |status| to the exit status, or -1 when it did not exit normally.
std::string run(const std::string& command, int* status, bool withStderr = false);
std::string quoted(const std::string& text);

std::wstring wide(const std::filesystem::path& path);

// A bottom-up B,G,R frame of one colour (r, g, b).
std::vector<char> solidFrame(int width, int height, int r, int g, int b);
// Interleaved 16-bit stereo sine chunks, continuing the phase from |firstSample|.
std::vector<char> sineChunk(int bytes, double frequency, int sampleRate, std::int64_t firstSample);

}  // namespace flvtest
