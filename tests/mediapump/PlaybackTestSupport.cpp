/*
 * Provides the shared pieces of the playback tests: media files generated with the ffmpeg
 * command-line tool from lavfi test sources, a way to run the default GLib main context while
 * waiting, and a callback receiver that records what a capture sends. testMediaPath looks up a
 * recipe for each TestMedia, reuses a file already in the media folder, or makes one under a
 * temporary name and renames it into place. PlayReceiver keeps frames and notices behind one
 * mutex, so test code can read copies while callbacks arrive on other threads.
 */
#include "PlaybackTestSupport.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "WideString.h"

namespace {

namespace fs = std::filesystem;

struct Recipe {
    const char* name;
    const char* arguments;  // ffmpeg arguments between the inputs and the output
    const char* inputs;
};

constexpr const char* kVideo320 =
    "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100";

// Maps each TestMedia to its file name, the ffmpeg encoding arguments and the lavfi inputs;
// Corrupt has no arguments, which testMediaPath takes as the signal to write random bytes instead.
Recipe recipe(TestMedia media) {
    switch (media) {
        case TestMedia::Mp4H264Aac720p:
            return {"wide-720p.mp4",
                    "-t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac",
                    "-f lavfi -i testsrc=size=1280x720:rate=25 -f lavfi -i "
                    "sine=frequency=440:sample_rate=44100"};
        case TestMedia::WebmVp8Vorbis:
            return {"clip.webm",
                    "-t 1 -c:v libvpx -b:v 300k -deadline realtime -cpu-used 8 -c:a libvorbis",
                    kVideo320};
        case TestMedia::AviMjpegPcm:
            return {"clip.avi", "-t 1 -c:v mjpeg -pix_fmt yuvj420p -c:a pcm_s16le", kVideo320};
        case TestMedia::FlvH264Aac:
            return {"clip.flv", "-t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac",
                    kVideo320};
        case TestMedia::MkvChineseName:
            return {"测试视频.mkv", "-t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac",
                    kVideo320};
        case TestMedia::MpegPs:
            return {"clip.mpg", "-t 1 -c:v mpeg2video -c:a mp2 -f vob", kVideo320};
        case TestMedia::Mp4Long:
            return {"long.mp4",
                    "-t 40 -c:v libx264 -preset ultrafast -g 5 -pix_fmt yuv420p -c:a aac -ac 1",
                    "-f lavfi -i testsrc=size=160x120:rate=5 -f lavfi -i "
                    "sine=frequency=440:sample_rate=22050"};
        case TestMedia::AudioOnly:
            return {"audio-only.mp4", "-t 1 -vn -c:a aac",
                    "-f lavfi -i sine=frequency=440:sample_rate=44100"};
        case TestMedia::Corrupt:
            return {"corrupt.mp4", nullptr, nullptr};
    }
    return {"", nullptr, nullptr};
}

}  // namespace

std::string testMediaName(const ::testing::TestParamInfo<TestMedia>& info) {
    switch (info.param) {
        case TestMedia::Mp4H264Aac720p:
            return "Mp4H264Aac";
        case TestMedia::WebmVp8Vorbis:
            return "WebmVp8Vorbis";
        case TestMedia::AviMjpegPcm:
            return "AviMjpegPcm";
        case TestMedia::FlvH264Aac:
            return "FlvH264Aac";
        case TestMedia::MkvChineseName:
            return "MatroskaChineseName";
        case TestMedia::MpegPs:
            return "MpegProgramStream";
        default:
            // Enumerators without a case of their own are named by their number, so Mp4Long
            // becomes Other6.
            return "Other" + std::to_string(int(info.param));
    }
}

std::string testMediaPath(TestMedia media) {
    const fs::path folder = fs::path(TERNBOX_PLAY_MEDIA_DIR);
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    const Recipe r = recipe(media);
    // u8path reads the recipe name as UTF-8, so the Chinese file name is kept intact whatever the
    // locale.
    const fs::path target = folder / fs::u8path(r.name);
    // An existing file is reused as it stands, so a file left over from an earlier run is never
    // rebuilt.
    if (fs::exists(target)) {
        return target.string();
    }
    // Made under a private name and renamed, so that tests running side by side never see a
    // half-written file.
    const fs::path temporary = folder / (std::string("tmp-") + std::to_string(getpid()) + "-" +
                                         (media == TestMedia::Corrupt ? "c.mp4" : "x") +
                                         fs::path(r.name).extension().string());
    // The temporary name keeps the target's extension, from which ffmpeg picks the container when
    // no -f is given: Corrupt gets tmp-<pid>-c.mp4.mp4, the others for example tmp-<pid>-x.webm.
    if (r.arguments == nullptr) {
        // Seeded with a constant, so every build of the corrupt file holds the same 64 KiB.
        std::mt19937 random(7);
        std::ofstream out(temporary, std::ios::binary);
        for (int i = 0; i < 64 * 1024; ++i) {
            out.put(char(random() & 0xFF));
        }
    } else {
        // -nostdin keeps ffmpeg from reading the terminal, -y overwrites a stale temporary,
        // -shortest ends the output with the shorter of the two inputs, and the path is
        // single-quoted for the shell.
        const std::string command = std::string("ffmpeg -nostdin -y -v error ") + r.inputs + " " +
                                    r.arguments + " -shortest '" + temporary.string() + "'";
        // On failure the partial output is removed and the empty string tells callers the file
        // could not be made.
        if (std::system(command.c_str()) != 0) {
            fs::remove(temporary, ignored);
            return {};
        }
    }
    // Rename errors are ignored: if another process has already put its copy in place, the target
    // exists anyway, and existence alone decides the result.
    fs::rename(temporary, target, ignored);
    return fs::exists(target) ? target.string() : std::string();
}

std::wstring wide(const std::string& utf8) {
    return wideFromUtf8(utf8);
}

// |done| is checked before the deadline, so a condition already true returns true even with a zero
// timeout.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // g_main_context_iteration without blocking returns FALSE when nothing was dispatched; the
        // 5 ms sleep keeps the wait from spinning.
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return true;
}

void pumpFor(std::chrono::milliseconds duration) {
    // The condition is never true, so this always runs the full duration.
    pumpUntil([] { return false; }, duration);
}

// Can run on whichever thread the capture calls from, hence the lock around every member it
// touches.
void PlayReceiver::OnSimplyCallBack(int type, unsigned char* data, long size) {
    std::lock_guard lock(lock_);
    if (type == CB_TYPE_FRAME) {
        // The bytes are copied so lastFrame() never refers to the caller's buffer; |frames| is
        // atomic so a pumpUntil condition can read it without the lock.
        last_.assign(data, data + size);
        lastSize_ = size;
        ++frames;
        return;
    }
    // Every other type becomes a Notice stamped with the calling thread's id, so tests can check
    // where callbacks arrived.
    Notice n{type, {}, size, std::this_thread::get_id()};
    if (type == CB_TYPE_FILE_DROPPED && data != nullptr && size > 0) {
        // The dropped path arrives as UTF-16 code units with |size| in bytes: 10 bytes give 5
        // units, and an odd trailing byte is dropped.
        n.path.assign(reinterpret_cast<const char16_t*>(data), size_t(size) / 2);
    }
    notices_.push_back(n);
}

// Returns a copy taken under the lock, so callers can iterate while notices keep arriving.
std::vector<Notice> PlayReceiver::notices() const {
    std::lock_guard lock(lock_);
    return notices_;
}

int PlayReceiver::count(int type) const {
    std::lock_guard lock(lock_);
    int n = 0;
    for (const Notice& notice : notices_) {
        n += notice.type == type ? 1 : 0;
    }
    return n;
}

std::vector<unsigned char> PlayReceiver::lastFrame() const {
    std::lock_guard lock(lock_);
    return last_;
}

long PlayReceiver::lastFrameSize() const {
    std::lock_guard lock(lock_);
    return lastSize_;
}
