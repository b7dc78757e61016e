/*
 * Turns a StreamCapture play list into a media-file source. A private callback object takes the
 * library's notices and routes them: decoded frames go to setFrame(), the end of playback clears
 * the ready flag, and dropped-file paths go to the registered handler. Most public methods pass
 * straight through to the capture. The source adds only its own running flag, the play mode it was
 * given, and the conversion of volume between percent and the library's level.
 */
#include "VideoFileSource.h"

#include <algorithm>
#include <atomic>

#include "ISimplyCallBack.h"
#include "mediapump/StreamCapture.h"

class VideoFileSourcePrivate final : public ISimplyCallBack {
public:
    explicit VideoFileSourcePrivate(VideoFileSource* source) : source(source) {}

    // The frame size is narrowed to int and passed on; setFrame() copies at most the frame's own
    // size.
    void OnSimplyCallBack(int type, unsigned char* data, long size) override {
        if (type == CB_TYPE_FRAME && data != nullptr)
            source->setFrame(data, static_cast<int>(size));
        else if (type == CB_TYPE_PLAY_END)
            source->setFrameReady(false);
        else if (type == CB_TYPE_FILE_DROPPED && data != nullptr && droppedFile)
            droppedFile(widePath(reinterpret_cast<const char16_t*>(data), size / 2));
    }

    // The notice carries UTF-16 code units.
    static std::wstring widePath(const char16_t* units, long count) {
        std::wstring path;
        path.reserve(size_t(count));
        for (long i = 0; i < count; ++i) {
            const char32_t unit = units[i];
            // A high surrogate followed by a low one becomes one code point; e.g. D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 &&
                units[i + 1] < 0xE000) {
                path.push_back(
                    wchar_t(0x10000 + ((unit - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00)));
                ++i;
            } else {
                // Lone surrogates and ordinary units are kept as they are.
                path.push_back(wchar_t(unit));
            }
        }
        return path;
    }

    VideoFileSource* source;
    StreamCapture capture;
    // Atomic, so isRunning() can read it without a lock.
    std::atomic<bool> running{false};
    int playMode = 0;
    VideoFileSource::DroppedFileHandler droppedFile;
};

VideoFileSource::VideoFileSource()
    : VideoSource(TypeMediaFile), d_(std::make_unique<VideoFileSourcePrivate>(this)) {
    // Registers the private object as the capture's callback, at canvas size, before any start().
    d_->capture.Advise(Canvas::Width, Canvas::Height, d_.get());
    d_->capture.SetPlayMode(0);
}

VideoFileSource::~VideoFileSource() {
    // Playback is stopped and the callback unregistered before the reset below destroys the
    // callback object.
    d_->capture.Stop();
    d_->capture.Advise(Canvas::Width, Canvas::Height, nullptr);
    d_.reset();
}

int VideoFileSource::start() {
    const int result = d_->capture.Start();
    // The flag becomes true only on success; a failed start leaves it unchanged.
    if (result == 0)
        d_->running = true;
    return result;
}

void VideoFileSource::stop() {
    d_->capture.Stop();
    d_->running = false;
}

bool VideoFileSource::isRunning() {
    return d_->running;
}

void VideoFileSource::addFile(const wchar_t* path) {
    d_->capture.AddFile(path);
}

void VideoFileSource::removeFile(const wchar_t* path) {
    d_->capture.RemoveFile(path);
}

void VideoFileSource::removeAllFiles() {
    d_->capture.RemoveAllFiles();
}

std::wstring VideoFileSource::currentFile() {
    const wchar_t* path = d_->capture.GetCurPlay();
    return path != nullptr ? std::wstring(path) : std::wstring();
}

void VideoFileSource::setCurrentFile(const wchar_t* path) {
    d_->capture.SetCurPlay(path);
}

void VideoFileSource::setPlayMode(int mode) {
    d_->playMode = mode;
    // Only 1 is passed through and every other value becomes 0, while playMode() still returns the
    // value that was given.
    d_->capture.SetPlayMode(mode == 1 ? 1 : 0);
}

int VideoFileSource::playMode() const {
    return d_->playMode;
}

bool VideoFileSource::pause(bool paused) {
    return paused ? d_->capture.Pause() : d_->capture.Resume();
}

bool VideoFileSource::isPaused() const {
    return d_->capture.IsPaused();
}

void VideoFileSource::playNext() {
    d_->capture.PlayNext();
}

void VideoFileSource::playPrevious() {
    d_->capture.PlayPrevious();
}

bool VideoFileSource::getPlayTimeInfo(int* currentMs, int* durationMs) {
    return d_->capture.GetPlayTimeInfo(currentMs, durationMs);
}

bool VideoFileSource::setPlayTime(int ms) {
    return d_->capture.SetPlayTime(ms);
}

void VideoFileSource::mute(bool mute) {
    d_->capture.MuteAudio(mute);
}

int VideoFileSource::percentToLevel(int percent) {
    // 0 percent is -10000, which is silence. Otherwise the level runs in a line from -2000 at 0 to
    // 0 at 100; e.g. 50 gives 1000 - 2000 = -1000.
    return percent == 0 ? -10000 : (percent * 2000) / 100 - 2000;
}

int VideoFileSource::levelToPercent(int level) {
    // The inverse of that line, floored at 0: -1000 gives 50, and -10000 gives 0.
    return (std::max(level + 2000, 0) * 100) / 2000;
}

void VideoFileSource::setVolume(int percent) {
    d_->capture.AdjustRenderVolume(percentToLevel(percent));
}

int VideoFileSource::volume() {
    int level = 0;
    // If the level cannot be read, the raw level is returned, not a percentage; it stays 0 unless
    // the library wrote it.
    if (!d_->capture.GetVolume(&level))
        return level;
    return levelToPercent(level);
}

void VideoFileSource::setFilterDescXml(const wchar_t* path) {
    // Static: the path goes to the capture class as a whole, not to this source's capture.
    StreamCapture::SetFilterDescXml(path);
}

void VideoFileSource::setDroppedFileHandler(DroppedFileHandler handler) {
    d_->droppedFile = std::move(handler);
}
