/*
 * Helpers shared by the recorder tests: reading a file whole, parsing FLV bytes into header flags
 * and tags, counting tags, and making raw input in the form of one-colour BGR frames and stereo
 * sine PCM. parseFlv walks the file as a chain in which each PreviousTagSize field is followed by
 * an 11-byte tag header and its data. It stops at the first tag that does not fit.
 */
#include "FlvTestSupport.h"

#include <sys/wait.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace flvtest {

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

namespace {
// Reads n bytes as an unsigned big-endian number, with n at most 4.
std::uint32_t be(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}
}  // namespace

FlvFile parseFlv(const std::vector<std::uint8_t>& b) {
    FlvFile f;
    // Anything other than a 9-byte FLV version-1 header gives a FlvFile with headerValid false and
    // no tags.
    if (b.size() < 9 || b[0] != 'F' || b[1] != 'L' || b[2] != 'V' || b[3] != 1 || be(&b[5], 4) != 9)
        return f;
    f.headerValid = true;
    f.typeFlags = b[4];
    size_t pos = 9;
    while (pos + 4 + 11 <= b.size()) {
        FlvTag tag;
        tag.previousTagSize = be(&b[pos], 4);
        const std::uint8_t* h = &b[pos + 4];
        tag.type = h[0];
        tag.dataSize = be(h + 1, 3);
        // The extended byte supplies the top eight bits: 00 00 05 with extension 01 gives
        // 16777221.
        tag.timestamp = be(h + 4, 3) | (std::uint32_t(h[7]) << 24);
        if (pos + 4 + 11 + tag.dataSize > b.size())
            break;
        tag.data.assign(h + 11, h + 11 + tag.dataSize);
        pos += 4 + 11 + tag.dataSize;
        f.tags.push_back(std::move(tag));
    }
    // Only a file that ends exactly 4 bytes after the last whole tag has a final size. A cut tag
    // leaves more bytes, so hasFinalTagSize stays false.
    if (pos + 4 == b.size()) {
        f.hasFinalTagSize = true;
        f.finalTagSize = be(&b[pos], 4);
    }
    return f;
}

FlvFile parseFlv(const std::filesystem::path& path) {
    return parseFlv(readFile(path));
}

int countTags(const FlvFile& file, int type) {
    int n = 0;
    for (const FlvTag& t : file.tags)
        n += t.type == type;
    return n;
}

std::wstring wide(const std::filesystem::path& path) {
    return path.wstring();
}

std::vector<char> solidFrame(int width, int height, int r, int g, int b) {
    // Every pixel gets the same three bytes, so row order makes no difference here.
    std::vector<char> frame(size_t(width) * height * 3);
    for (size_t i = 0; i < frame.size(); i += 3) {
        frame[i] = char(b);
        frame[i + 1] = char(g);
        frame[i + 2] = char(r);
    }
    return frame;
}

std::vector<char> sineChunk(int bytes, double frequency, int sampleRate, std::int64_t firstSample) {
    std::vector<char> chunk(static_cast<size_t>(bytes));
    // Four bytes per stereo sample pair, each value 16-bit little-endian with amplitude 12000 and
    // the same in both channels. Bytes past the last whole pair stay zero.
    const int frames = bytes / 4;
    for (int i = 0; i < frames; ++i) {
        const double t = double(firstSample + i) / sampleRate;
        const auto s = std::int16_t(std::lround(12000.0 * std::sin(2 * M_PI * frequency * t)));
        for (int c = 0; c < 2; ++c) {
            chunk[size_t(4 * i + 2 * c)] = char(s & 0xFF);
            chunk[size_t(4 * i + 2 * c + 1)] = char((s >> 8) & 0xFF);
        }
    }
    return chunk;
}

}  // namespace flvtest
