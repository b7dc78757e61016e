#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SwfMovie.h"

// Budgets that keep a hostile file from taking unbounded time or memory.
struct SwfLimits {
    std::size_t maxFileBytes = 64u << 20;    // the file as stored
    std::size_t maxMovieBytes = 128u << 20;  // the body after decompression
    int maxStagePixels = 8192;               // each side of the stage
    std::size_t maxTags = 1u << 20;
    std::size_t maxEdges = 4u << 20;           // all shape edges together
    std::size_t maxBitmapPixels = 32u << 20;   // all bitmaps together
    std::size_t maxFramesPerTimeline = 16000;  // frames kept per timeline
};

// Reads a SWF file (uncompressed "FWS", zlib "CWS" or LZMA "ZWS") into a movie: the stage, the
// rate, the dictionary and the root timeline. A damaged header or compressed stream, a budget
// overrun or a file without a single whole frame fails; a damaged tag is skipped, and a file cut
// short keeps the frames it holds. Every failure and every skipped tag leaves a diagnostic line.
class SwfReader {
public:
    explicit SwfReader(SwfLimits limits = {}) : limits_(limits) {}

    std::shared_ptr<const SwfMovie> read(const std::uint8_t* data, std::size_t size);
    std::shared_ptr<const SwfMovie> readFile(const std::string& path);

    // Why the last read failed; empty after a success.
    const std::string& error() const { return error_; }
    // How many tags the last read skipped as damaged.
    int damagedTags() const { return damagedTags_; }

private:
    bool decompress(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>* body);
    std::shared_ptr<const SwfMovie> fail(const std::string& why);

    SwfLimits limits_;
    std::string error_;
    int damagedTags_ = 0;
};
