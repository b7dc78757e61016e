#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// What ffprobe reads from a recording: its streams and its length.
struct ProbedStream {
    std::string type;   // "video", "audio"
    std::string codec;  // "h264", "aac"
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    long decodedFrames = -1;  // counted only when asked for; -1 otherwise

    bool operator==(const ProbedStream&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ProbedStream& stream);

struct ProbedMedia {
    bool read = false;   // ffprobe read the file
    std::string output;  // what ffprobe printed, for failure messages
    std::vector<ProbedStream> streams;
    double duration = -1;  // seconds; -1 when unknown

    // The first stream of |type|, or nullptr.
    const ProbedStream* first(const std::string& type) const;
};

// Runs ffprobe on |file|. With |countFrames| it decodes every stream to count its frames.
ProbedMedia probeMedia(const std::filesystem::path& file, bool countFrames = false);
