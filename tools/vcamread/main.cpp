// ternbox-vcamread: reads TernBox's virtual-camera channel from outside the program.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "VCamNames.h"
#include "VCamReader.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Exit statuses follow the help text: 0 done, 1 failed, 2 usage error, 3 timed out.
constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitTimeout = 3;

// Header polls are a 144-byte copy each, cheap enough to catch every frame at any pump rate.
constexpr auto PollInterval = 3ms;
// The pause between open attempts while the channel is Absent.
constexpr auto OpenRetryInterval = 50ms;
// Frames that stop for this long make the reader look for a restarted writer.
constexpr auto StallCheckInterval = 500ms;
// How long each read waits for the mutex before it returns Busy. The read is retried after that
// until the deadline.
constexpr int LockTimeoutMs = 200;

const char* const Program = "ternbox-vcamread";

void printHelp() {
    std::printf(
        "Usage: %s [--timeout S] COMMAND [ARGS]\n"
        "Reads the virtual-camera channel that a running TernBox publishes.\n"
        "\n"
        "Commands:\n"
        "  header                      print the header fields, one 'name: value' a line\n"
        "  rate N                      wait for N new frames and print the frame rate\n"
        "  watch N                     print the colour at the centre of the next N frames,\n"
        "                              one 'frame F: R G B' a line\n"
        "  snapshot FILE.png [--wait-frame]\n"
        "                              save the current picture upright as PNG\n"
        "  dump FILE [--wait-frame]    save a raw copy of the whole memory (header and picture)\n"
        "\n"
        "Options:\n"
        "  --timeout S    give up after S seconds (default 30; 0 waits without end). The\n"
        "                 reader waits while the channel does not exist yet and follows a\n"
        "                 writer that restarts.\n"
        "  --wait-frame   use the next frame published after the start, not the current one\n"
        "  -h, --help     show this help\n"
        "\n"
        "Channel: \"%s\", mutex \"%s\" (%s is appended to both when set).\n"
        "Exit status: 0 done, 1 failed, 2 usage error, 3 timed out.\n",
        Program, VCamNames::PictureBase, VCamNames::MutexBase, VCamNames::SuffixVariable);
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s (see --help)\n", Program, message.c_str());
    return ExitUsage;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", Program, message.c_str());
    return ExitFailed;
}

class Deadline {
public:
    // A timeout of 0 or less means forever: end_ is then unused and passed() is always false. With
    // 30 seconds, end_ is 30 s after construction.
    explicit Deadline(double seconds)
        : forever_(seconds <= 0)
        , end_(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(forever_ ? 0 : seconds))) {}
    bool passed() const { return !forever_ && Clock::now() >= end_; }

private:
    bool forever_;
    Clock::time_point end_;
};

// Opens the channel, waiting while it does not exist yet. Returns an exit status.
int waitForChannel(VCamReader& reader, const Deadline& deadline) {
    // The waiting message is printed once, not on every 50 ms attempt.
    bool told = false;
    for (;;) {
        switch (reader.open()) {
            case VCamReader::OpenResult::Opened:
                std::fprintf(stderr, "%s: reading channel \"%s\"\n", Program,
                             reader.pictureName().c_str());
                return ExitOk;
            case VCamReader::OpenResult::Failed:
                return failure(reader.error());
            case VCamReader::OpenResult::Absent:
                break;
        }
        // The deadline is checked only after an attempt, so at least one open is tried even with a
        // deadline that has already passed.
        if (deadline.passed()) {
            std::fprintf(stderr, "%s: timed out waiting for the channel: %s\n", Program,
                         reader.error().c_str());
            return ExitTimeout;
        }
        if (!told) {
            std::fprintf(stderr, "%s: waiting for the virtual-camera channel \"%s\"...\n", Program,
                         reader.pictureName().c_str());
            told = true;
        }
        std::this_thread::sleep_for(OpenRetryInterval);
    }
}

// Runs one read of the channel, retrying while its mutex is busy. Returns an exit status.
template <typename Read>
int readWhileBusy(VCamReader& reader, const Deadline& deadline, Read read) {
    // There is no sleep between attempts, because each read already waits up to LockTimeoutMs for
    // the mutex. A Busy read can therefore go past the deadline by up to that wait.
    for (;;) {
        switch (read()) {
            case VCamReader::ReadResult::Read:
                return ExitOk;
            case VCamReader::ReadResult::Failed:
                return failure(reader.error());
            case VCamReader::ReadResult::Busy:
                break;
        }
        if (deadline.passed()) {
            std::fprintf(stderr, "%s: timed out: the channel mutex stays held\n", Program);
            return ExitTimeout;
        }
    }
}

int readHeader(VCamReader& reader, VCamHeader& header, const Deadline& deadline) {
    return readWhileBusy(reader, deadline,
                         [&] { return reader.readHeader(header, LockTimeoutMs); });
}

// Follows the frame numbers of the channel, also across a writer that restarts: when frames
// stop for a while and the names now refer to new objects, it maps those instead.
class FrameFollower {
public:
    // The reader must already be open. reader_ and deadline_ are references, so both must outlive
    // the follower.
    FrameFollower(VCamReader& reader, const Deadline& deadline)
        : reader_(reader), deadline_(deadline) {}

    // Takes the current frame as the starting point. Returns an exit status.
    int start() {
        // Both times start at now, so the first restart check comes only after a full
        // StallCheckInterval without a new frame.
        lastChange_ = lastCheck_ = Clock::now();
        const int status = readHeader(reader_, header_, deadline_);
        // The frame number at the start is the baseline; only frames published after it are
        // counted.
        last_ = header_.frameNumber;
        return status;
    }

    // Reads the header once; |frames| is the number of frames published since the last read.
    // Returns an exit status.
    int poll(std::uint32_t& frames) {
        frames = 0;
        const auto now = Clock::now();
        // Restart checks run only while frames have stopped for 500 ms, and then at most once per
        // 500 ms, so a moving channel never pays for isCurrent.
        if (now - lastChange_ >= StallCheckInterval && now - lastCheck_ >= StallCheckInterval) {
            lastCheck_ = now;
            if (!reader_.isCurrent()) {
                reader_.close();
                // waitForChannel returns 0 once the channel is open again, so the if passes only
                // on a failure or a timeout, and that status is returned.
                if (const int status = waitForChannel(reader_, deadline_))
                    return status;
                std::fprintf(stderr, "%s: the writer restarted; following the new channel\n",
                             Program);
                // A new writer counts its frames from 1 again.
                last_ = 0;
            }
        }
        switch (reader_.readHeader(header_, LockTimeoutMs)) {
            case VCamReader::ReadResult::Read:
                break;
            // A held mutex is not an error: the poll reports no frames and the caller tries again
            // later.
            case VCamReader::ReadResult::Busy:
                return ExitOk;
            case VCamReader::ReadResult::Failed:
                return failure(reader_.error());
        }
        if (header_.frameNumber == last_)
            return ExitOk;
        // Unsigned subtraction gives the count: from last_ 10 to 13 it is 3. If the number went
        // back, from 10 to 2, the result wraps to 4294967288, which the check below treats as one
        // new frame.
        frames = header_.frameNumber - last_;
        // A number that went back comes from a writer that started over under the same memory.
        if (frames > 0x7fffffffu)
            frames = 1;
        last_ = header_.frameNumber;
        // lastChange_ moves only when the number changes, which is what makes the stall check
        // above measure time without frames.
        lastChange_ = now;
        return ExitOk;
    }

    const VCamHeader& header() const { return header_; }

private:
    VCamReader& reader_;
    const Deadline& deadline_;
    VCamHeader header_{};
    // The frame number seen at the last successful read. It is reset to 0 after a restart.
    std::uint32_t last_ = 0;
    Clock::time_point lastChange_{};
    Clock::time_point lastCheck_{};
};

// Waits until a frame newer than the current one has been published.
int waitForNewFrame(VCamReader& reader, const Deadline& deadline) {
    // The reader must already be open, because this function does not call waitForChannel itself.
    FrameFollower follower(reader, deadline);
    if (const int status = follower.start())
        return status;
    for (;;) {
        std::uint32_t frames = 0;
        if (const int status = follower.poll(frames))
            return status;
        // Header state 0 means no frame has been published yet, so a change in number alone does
        // not end the wait.
        if (frames > 0 && follower.header().state != 0)
            return ExitOk;
        if (deadline.passed()) {
            std::fprintf(stderr, "%s: timed out waiting for a new frame\n", Program);
            return ExitTimeout;
        }
        std::this_thread::sleep_for(PollInterval);
    }
}

// strnlen stops at the end of the field, so a name that fills bufferName without a terminator is
// still read within bounds.
std::string bufferNameOf(const VCamHeader& header) {
    return std::string(header.bufferName, strnlen(header.bufferName, sizeof header.bufferName));
}

int commandHeader(const Deadline& deadline) {
    VCamReader reader;
    if (const int status = waitForChannel(reader, deadline))
        return status;
    // Zero-initialised, so a failed read never prints uninitialised fields.
    VCamHeader header{};
    if (const int status = readHeader(reader, header, deadline))
        return status;
    std::printf(
        "state: %u\nwidth: %u\nheight: %u\nimageSize: %u\nframeNumber: %u\nbufferName: %s\n",
        unsigned(header.state), unsigned(header.width), unsigned(header.height),
        unsigned(header.imageSize), unsigned(header.frameNumber), bufferNameOf(header).c_str());
    return ExitOk;
}

// Opens the channel and follows its frames: |onFrames(reader, header, frames, status)| runs
// whenever |frames| new ones were published and returns how many of them it counts; the
// reading ends when |wanted| were counted, or with the status it sets. Returns an exit status.
template <typename OnFrames>
int followFrames(long wanted, const Deadline& deadline, OnFrames onFrames) {
    VCamReader reader;
    if (const int status = waitForChannel(reader, deadline))
        return status;
    FrameFollower follower(reader, deadline);
    if (const int status = follower.start())
        return status;
    // The loop ends once onFrames has counted at least wanted frames. Callers can count more than
    // one per poll, so the total may go past wanted.
    for (long counted = 0; counted < wanted;) {
        // The sleep comes before each poll, and the deadline is checked before polling. A deadline
        // of 0 seconds (forever) never ends the loop here.
        std::this_thread::sleep_for(PollInterval);
        if (deadline.passed()) {
            std::fprintf(stderr, "%s: timed out after %ld of %ld frames\n", Program, counted,
                         wanted);
            return ExitTimeout;
        }
        std::uint32_t frames = 0;
        if (const int status = follower.poll(frames))
            return status;
        // No new frame, a Busy header read and a failed restart check all leave frames at 0. A
        // real failure has already returned above.
        if (frames == 0)
            continue;
        int status = ExitOk;
        // onFrames sets status to stop the reading with that exit code. Its returned count is
        // added first, but it is not used once status is set.
        counted += onFrames(reader, follower.header(), frames, status);
        if (status != ExitOk)
            return status;
    }
    return ExitOk;
}

int commandRate(long wanted, const Deadline& deadline) {
    bool started = false;
    long counted = 0;
    Clock::time_point start{};
    return followFrames(
        wanted, deadline, [&](VCamReader&, const VCamHeader&, std::uint32_t frames, int&) {
            const auto now = Clock::now();
            if (!started) {
                // The clock starts at a frame change, so whole frame intervals are measured.
                started = true;
                start = now;
                return 0L;
            }
            // Several frames seen in one poll all count, so with wanted 30 a poll that goes from
            // 29 to 31 prints 31 frames.
            counted += long(frames);
            if (counted >= wanted) {
                const double seconds = std::chrono::duration<double>(now - start).count();
                std::printf("frames: %ld\nfps: %.2f\n", counted,
                            seconds > 0 ? double(counted) / seconds : 0.0);
            }
            return long(frames);
        });
}

// Prints one line per frame it reads itself, not per frame published. Frames that pass between
// polls are skipped, and only printed lines count toward wanted.
int commandWatch(long wanted, const Deadline& deadline) {
    VCamHeader header{};
    std::vector<std::uint8_t> picture;
    std::uint32_t lastShown = 0;
    return followFrames(
        wanted, deadline,
        [&](VCamReader& reader, const VCamHeader& published, std::uint32_t, int& status) {
            // Until a frame is published, changes count nothing.
            if (published.state == 0)
                return 0L;
            status = readWhileBusy(
                reader, deadline, [&] { return reader.readFrame(header, picture, LockTimeoutMs); });
            // A frame that moved on while the header was read is shown once,
            // under its own number.
            if (status != ExitOk || header.frameNumber == lastShown)
                return 0L;
            lastShown = header.frameNumber;
            // Rows are padded to a multiple of 4 bytes: a width of 640 gives 1920 bytes, and a
            // width of 641 gives 1923 rounded up to 1924.
            const std::size_t stride = (std::size_t(header.width) * 3 + 3) / 4 * 4;
            if (header.width == 0 || header.height == 0 ||
                stride * header.height != header.imageSize || picture.size() < header.imageSize) {
                status = failure("the header describes no 24-bit picture");
                return 0L;
            }
            // Rows run bottom-up; the centre row counts from the top.
            const std::size_t row = header.height - 1 - header.height / 2;
            // With a height of 480, the row is 480-1-240 = 239 from the bottom, which is row 240
            // from the top. Bytes run blue, green, red, so they are printed in reverse.
            const std::uint8_t* pixel = picture.data() + row * stride + header.width / 2 * 3;
            std::printf("frame %u: %d %d %d\n", unsigned(header.frameNumber), pixel[2], pixel[1],
                        pixel[0]);
            // The flush makes each line appear at once when the output is piped.
            std::fflush(stdout);
            return 1L;
        });
}

// Reads the current (or, with |waitFrame|, the next) frame. Returns an exit status.
int readPicture(VCamReader& reader, bool waitFrame, const Deadline& deadline, VCamHeader& header,
                std::vector<std::uint8_t>& picture) {
    // The frame read after the wait may be later than the one that ended it, if the writer moves
    // on in between.
    if (const int status = waitForChannel(reader, deadline))
        return status;
    if (waitFrame) {
        if (const int status = waitForNewFrame(reader, deadline))
            return status;
    }
    return readWhileBusy(reader, deadline,
                         [&] { return reader.readFrame(header, picture, LockTimeoutMs); });
}

int commandSnapshot(const std::string& file, bool waitFrame, const Deadline& deadline) {
    VCamReader reader;
    VCamHeader header{};
    std::vector<std::uint8_t> picture;
    if (const int status = readPicture(reader, waitFrame, deadline, header, picture))
        return status;
    // State 0 means the channel exists but holds no frame yet.
    if (header.state == 0)
        return failure("no frame has been published yet (--wait-frame waits for one)");
    const int width = header.width;
    const int height = header.height;
    // The same 4-byte row padding that commandWatch uses. The size must match exactly, or the
    // picture is not read at all.
    const std::size_t stride = (std::size_t(width) * 3 + 3) / 4 * 4;
    if (width == 0 || height == 0 || stride * std::size_t(height) != header.imageSize)
        return failure("the header describes no 24-bit picture: " + std::to_string(width) + " x " +
                       std::to_string(height) + ", " + std::to_string(header.imageSize) + " bytes");

    // The channel stores rows bottom-up; pictures on disk are top-down.
    const cv::Mat bottomUp(height, width, CV_8UC3, picture.data(), stride);
    // The Mat above wraps the copied bytes without owning them, with stride as its row step.
    // Flipping around the horizontal axis writes a new upright picture.
    cv::Mat upright;
    cv::flip(bottomUp, upright, 0);
    bool written = false;
    // imwrite picks the format from the file name's extension, and it can both throw and return
    // false, so both are handled.
    try {
        written = cv::imwrite(file, upright);
    } catch (const cv::Exception& e) {
        return failure("cannot write \"" + file + "\": " + e.what());
    }
    if (!written)
        return failure("cannot write \"" + file + "\" as PNG");
    std::printf("snapshot: %s (%d x %d, frame %u)\n", file.c_str(), width, height,
                unsigned(header.frameNumber));
    return ExitOk;
}

// The same steps as readPicture, but the whole memory is copied, including any bytes after the
// picture.
int commandDump(const std::string& file, bool waitFrame, const Deadline& deadline) {
    VCamReader reader;
    if (const int status = waitForChannel(reader, deadline))
        return status;
    if (waitFrame) {
        if (const int status = waitForNewFrame(reader, deadline))
            return status;
    }
    std::vector<std::uint8_t> bytes;
    // The same retry as readWhileBusy, written out because readAll takes a byte vector and not a
    // header.
    for (;;) {
        const VCamReader::ReadResult result = reader.readAll(bytes, LockTimeoutMs);
        if (result == VCamReader::ReadResult::Read)
            break;
        if (result == VCamReader::ReadResult::Failed)
            return failure(reader.error());
        if (deadline.passed()) {
            std::fprintf(stderr, "%s: timed out: the channel mutex stays held\n", Program);
            return ExitTimeout;
        }
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    // Testing the stream after close catches a failure in opening, writing or closing the file.
    if (!out)
        return failure("cannot write \"" + file + "\": " + std::strerror(errno));
    std::printf("dump: %s (%zu bytes)\n", file.c_str(), bytes.size());
    return ExitOk;
}

bool parseNumber(const std::string& text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // Rejects empty text, trailing characters, out-of-range values and negatives: "1.5" passes,
    // while "-1", "5s" and "" fail.
    return !text.empty() && end && *end == '\0' && errno == 0 && value >= 0;
}

}  // namespace

// Options may come before or after the command. The first remaining word is the command and the
// rest are its arguments.
int main(int argc, char** argv) {
    double timeout = 30;
    bool waitFrame = false;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            printHelp();
            return ExitOk;
        }
        if (arg == "--wait-frame") {
            waitFrame = true;
        } else if (arg == "--timeout" || arg.rfind("--timeout=", 0) == 0) {
            std::string value;
            if (arg == "--timeout") {
                if (++i >= argc)
                    return usageError("--timeout needs a number of seconds");
                value = argv[i];
            } else {
                value = arg.substr(std::strlen("--timeout="));
            }
            if (!parseNumber(value, timeout))
                return usageError("--timeout needs a number of seconds, not \"" + value + "\"");
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is kept as a word; any other word starting with a dash is an unknown
            // option.
            return usageError("unknown option \"" + arg + "\"");
        } else {
            words.push_back(arg);
        }
    }
    if (words.empty())
        return usageError("no command given");

    const std::string& command = words[0];
    if (waitFrame && command != "snapshot" && command != "dump")
        return usageError("--wait-frame applies to snapshot and dump");
    // The deadline starts here, once parsing is done, and all waiting in the command shares it.
    const Deadline deadline(timeout);
    if (command == "header") {
        if (words.size() != 1)
            return usageError("header takes no arguments");
        return commandHeader(deadline);
    }
    if (command == "rate" || command == "watch") {
        double frames = 0;
        // Requires a whole number of at least 1: "2.5" fails because long(2.5) is 2, and "0" fails
        // the lower bound.
        if (words.size() != 2 || !parseNumber(words[1], frames) || frames < 1 ||
            frames != double(long(frames)))
            return usageError(command + " needs a whole number of frames, at least 1");
        return command == "rate" ? commandRate(long(frames), deadline)
                                 : commandWatch(long(frames), deadline);
    }
    if (command == "snapshot" || command == "dump") {
        if (words.size() != 2)
            return usageError(command + " needs one file name");
        return command == "snapshot" ? commandSnapshot(words[1], waitFrame, deadline)
                                     : commandDump(words[1], waitFrame, deadline);
    }
    return usageError("unknown command \"" + command + "\"");
}
