#pragma once

#include <functional>
#include <memory>
#include <string>

#include "VideoSource.h"

class VideoFileSourcePrivate;

// A play list of media files as a pump source. Between the end of one file and the first
// picture of the next the source holds no ready picture, so the pump shows its fallback.
// The notices of the playback (end of file) arrive through the GLib main context of the thread
// that called start(); that thread must run it.
class VideoFileSource : public VideoSource {
public:
    VideoFileSource();
    ~VideoFileSource() override;

    // The library's result: 0 once the play list is under way, anything else leaves the source
    // stopped. Files open in the background; one that fails reaches the dropped-file handler.
    int start() override;
    void stop() override;
    bool isRunning() override;

    void addFile(const wchar_t* path);
    void removeFile(const wchar_t* path);
    void removeAllFiles();
    // Empty when nothing is chosen.
    std::wstring currentFile();
    void setCurrentFile(const wchar_t* path);

    // 1 plays the list in order; any other mode is kept but plays at random.
    void setPlayMode(int mode);
    int playMode() const;

    // Holds the playing file on its picture, silent, or lets it go on; start() lets it go on too.
    bool pause(bool paused);
    bool isPaused() const;
    // The next file by the play mode, or the one before (in list order, or at random the one
    // that played before); it plays at once.
    void playNext();
    void playPrevious();

    bool getPlayTimeInfo(int* currentMs, int* durationMs);
    bool setPlayTime(int ms);
    void mute(bool mute);
    // 0..100 percent of full volume; 0 is silence.
    void setVolume(int percent);
    int volume();

    // The library's level (hundredths of a decibel) for a percentage, and back.
    static int percentToLevel(int percent);
    static int levelToPercent(int level);

    static void setFilterDescXml(const wchar_t* path);

    // Told of every path that leaves the play list: one that cannot be opened or played, and
    // one removed through removeFile(). It runs on the thread of the playback's notices,
    // possibly inside a call into this source (even inside the pump's lock): it must not
    // call back into the source or the pump.
    using DroppedFileHandler = std::function<void(const std::wstring& path)>;
    void setDroppedFileHandler(DroppedFileHandler handler);

private:
    friend class VideoFileSourcePrivate;

    std::unique_ptr<VideoFileSourcePrivate> d_;
};
