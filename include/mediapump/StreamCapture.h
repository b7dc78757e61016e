#pragma once

#include <memory>

#include "ISimplyCallBack.h"
#include "PlatformTypes.h"
#include "mediapump/MediaPumpExport.h"

// Plays a play list of media files with their sound and hands every picture to a receiver as
// CB_TYPE_FRAME of the size given to Advise (letterboxed, bottom-up, 32 bits a pixel). End of
// file, dropped files and size changes arrive on the thread that started playback, through the
// GLib main context that was its thread default then; that thread must run it. Files open in
// the background: Start and SetCurPlay return at once, and a file that cannot be opened is
// dropped later through that context, however long the file system takes.
class MEDIAPUMP_EXPORT StreamCapture : public ISimplyCallBack {
public:
    StreamCapture();
    virtual ~StreamCapture();
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Loads the filter description file for every instance; call once before any playback.
    static void SetFilterDescXml(const wchar_t* path);

    int Advise(int width, int height, ISimplyCallBack* cb);
    // 0 random, anything else sequential.
    void SetPlayMode(int mode);
    void AddFile(const wchar_t* path);
    void RemoveFile(const wchar_t* path);
    void RemoveAllFiles();
    int Start();
    int Stop();
    void SetCurPlay(const wchar_t* path);
    // The path most recently opened; null if none ever was. Valid until the next open.
    const wchar_t* GetCurPlay();
    // Holds the playing file on its picture and silences it, or lets it go on. A file that is
    // still opening starts held. False when nothing plays or opens.
    bool Pause();
    bool Resume();
    bool IsPaused() const;
    // Plays the file the play mode chooses after the playing one (as at its end), or the one
    // before it: in list order, or at random the file that played before it. Either plays
    // at once, even when paused.
    void PlayNext();
    void PlayPrevious();
    bool GetPlayTimeInfo(int* currentMs, int* durationMs);
    bool SetPlayTime(int ms);
    // One step of 10 dB up (non-zero) or down (0).
    int AdjustVolume(int up);
    // Hundredths of a decibel: 0 full, -10000 silence.
    int AdjustRenderVolume(int volume);
    bool GetVolume(int* volume);
    void MuteAudio(bool mute);
    // The playback graph never holds an audio grabber: both return 0x80004005.
    long SetFormatInTransFilter(WAVEFORMATEX* format, int size);
    long GetFormatInTransFilter(WAVEFORMATEX* format);

    // Notices from the library's own playback graph; the program never calls this.
    void OnSimplyCallBack(int type, unsigned char* data, long size) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
