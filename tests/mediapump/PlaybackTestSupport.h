#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ISimplyCallBack.h"
#include "ProgramFolder.h"

// Short media files made with ffmpeg on first use and shared by the playback tests.
enum class TestMedia {
    Mp4H264Aac720p,  // 1280 x 720 H.264 + AAC, 1 s
    WebmVp8Vorbis,   // 320 x 240 VP8 + Vorbis, 1 s
    AviMjpegPcm,     // 320 x 240 MJPEG + PCM, 1 s
    FlvH264Aac,      // 320 x 240 H.264 + AAC, 1 s
    MkvChineseName,  // 320 x 240 H.264 + AAC in Matroska, 1 s, named in Chinese
    MpegPs,          // 320 x 240 MPEG-2 + MP2 program stream, 1 s
    Mp4Long,         // 160 x 120 H.264 + AAC, 40 s, a key frame every second
    AudioOnly,       // AAC only
    Corrupt,         // random bytes named .mp4
};

// A short name for parameterised test names.
std::string testMediaName(const ::testing::TestParamInfo<TestMedia>& info);
// The file's path; an empty string when it could not be made.
std::string testMediaPath(TestMedia media);
std::wstring wide(const std::string& utf8);

// Runs the default GLib main context until |done| or the time-out; true when |done|.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Runs the default main context for a while.
void pumpFor(std::chrono::milliseconds duration);

struct Notice {
    int type;
    std::u16string path;  // CB_TYPE_FILE_DROPPED
    long size;
    std::thread::id thread;  // where it arrived
};

// Records everything a StreamCapture sends; frames are counted and the last one kept.
class PlayReceiver : public ISimplyCallBack {
public:
    void OnSimplyCallBack(int type, unsigned char* data, long size) override;

    std::vector<Notice> notices() const;
    int count(int type) const;
    std::vector<unsigned char> lastFrame() const;
    long lastFrameSize() const;
    std::atomic<int> frames{0};

private:
    mutable std::mutex lock_;
    std::vector<Notice> notices_;
    std::vector<unsigned char> last_;
    long lastSize_ = 0;
};
