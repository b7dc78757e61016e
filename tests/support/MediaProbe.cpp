/*
 * Runs ffprobe on a media file and turns its compact output into a ProbedMedia. probeMedia builds
 * the command line, waits for ffprobe, and keeps its standard output and error together for
 * messages. It parses standard output only when ffprobe exits with status 0: a line starting with
 * "duration=" gives the duration, and every other non-empty line becomes a ProbedStream through
 * parseStream. first finds a stream by type, and operator<< prints a stream in one line.
 */
#include "MediaProbe.h"

#include <cstdlib>
#include <sstream>

#include "ChildProcess.h"

namespace {

// A whole number ffprobe printed; "N/A" and the like count as |otherwise|.
long number(const std::string& text, long otherwise) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The value counts only when strtol used at least one character and stopped at the end. "N/A"
    // and "" give |otherwise|, and so does "12abc".
    return end != text.c_str() && *end == '\0' ? value : otherwise;
}

ProbedStream parseStream(const std::string& line) {
    ProbedStream stream;
    std::istringstream fields(line);
    // Fields are split on '|'. Fields without '=' and keys not listed below are ignored, so such
    // values stay as a fresh ProbedStream has them.
    for (std::string field; std::getline(fields, field, '|');) {
        const std::size_t eq = field.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
        if (key == "codec_type")
            stream.type = value;
        else if (key == "codec_name")
            stream.codec = value;
        else if (key == "width")
            stream.width = int(number(value, 0));
        else if (key == "height")
            stream.height = int(number(value, 0));
        else if (key == "sample_rate")
            stream.sampleRate = int(number(value, 0));
        else if (key == "channels")
            stream.channels = int(number(value, 0));
        else if (key == "nb_read_frames")
            stream.decodedFrames = number(value, -1);
    }
    return stream;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ProbedStream& stream) {
    out << stream.type << " " << stream.codec;
    // Parts are printed only when set, e.g. "video h264 640x480 250 frames" or "audio aac 48000 Hz
    // 2 channels".
    if (stream.width || stream.height)
        out << " " << stream.width << "x" << stream.height;
    if (stream.sampleRate || stream.channels)
        out << " " << stream.sampleRate << " Hz " << stream.channels << " channels";
    if (stream.decodedFrames >= 0)
        out << " " << stream.decodedFrames << " frames";
    return out;
}

const ProbedStream* ProbedMedia::first(const std::string& type) const {
    // Streams are searched in ffprobe's order; the pointer lasts only while |streams| is
    // unchanged.
    for (const ProbedStream& stream : streams) {
        if (stream.type == type)
            return &stream;
    }
    return nullptr;
}

ProbedMedia probeMedia(const std::filesystem::path& file, bool countFrames) {
    std::string entries = "stream=codec_type,codec_name,width,height,sample_rate,channels";
    if (countFrames)
        entries += ",nb_read_frames";
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    // With -count_frames, ffprobe decodes the whole file to fill nb_read_frames, which is why this
    // is optional.
    if (countFrames)
        argv.push_back("-count_frames");
    // One line a stream ("codec_name=h264|codec_type=video|width=640|..."), then the duration.
    argv.insert(argv.end(), {"-show_entries", entries + ":format=duration", "-of",
                             "compact=p=0:nk=0", file.string()});
    // Standard output alone is parsed: a cut file makes ffprobe complain on standard error.
    ChildProcess ffprobe(argv);
    ffprobe.closeInput();
    const auto status = ffprobe.wait(std::chrono::seconds(120));
    ProbedMedia media;
    media.output = ffprobe.output() + ffprobe.error();
    // A timeout (no status) or any non-zero exit leaves read false and streams empty.
    media.read = status == 0;
    if (!media.read)
        return media;
    std::istringstream lines(ffprobe.output());
    for (std::string line; std::getline(lines, line);) {
        // rfind from 0 tests for the prefix; a duration of "N/A" makes atof return 0.
        if (line.rfind("duration=", 0) == 0)
            media.duration = std::atof(line.c_str() + 9);
        else if (!line.empty())
            media.streams.push_back(parseStream(line));
    }
    return media;
}
