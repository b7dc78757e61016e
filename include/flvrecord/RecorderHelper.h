#pragma once

#include <memory>

#include "flvrecord/FlvRecordExport.h"

class FlvTagSink;

// Records bottom-up 24-bit frames (channel 1) and interleaved 16-bit PCM (channel 2) into an FLV
// file as H.264 and AAC. One object serves one recording: declare the channels, InitChannels,
// feed data, Stop. Stop and destruction must not overlap InputChannelData.
class FLVRECORD_EXPORT RecorderHelper {
public:
    RecorderHelper();
    ~RecorderHelper();
    RecorderHelper(const RecorderHelper&) = delete;
    RecorderHelper& operator=(const RecorderHelper&) = delete;

    // 1 on success; -1 when a video channel exists already, after Stop, for odd or non-positive
    // sizes, a non-positive rate, or when the encoder cannot be opened.
    int AddVideoChannelRgb24(int width, int height, int fps);
    // The same for frames that come as top-down I420 pictures (BT.601, limited range) of
    // width * height * 3 / 2 bytes, encoded without a conversion of the recorder's own.
    int AddVideoChannelI420(int width, int height, int fps);
    // 2 on success; -1 when an audio channel exists already, after Stop, for samples other than
    // 16 bits, or when no AAC encoder library beside the program can be loaded.
    // |reserved| is not used.
    int AddAudioChannelPcm(int reserved, int sampleRate, int channels, int bitsPerSample);
    // Creates or truncates |path| and writes the file header; false when it cannot be created.
    // Called again while data flows, it finishes the file open and starts the new one with a
    // key frame of its own.
    bool InitChannels(const wchar_t* path);
    // Starts like InitChannels without a file: the tags go to the tag sink only, until a file
    // is opened with InitChannels.
    bool InitChannelsWithoutFile();
    // Finishes the file open; encoding goes on for the tag sink.
    void CloseFile();
    // Every tag the recorder makes also goes to |sink|, starting with the sequence headers;
    // null detaches it. After the call no tag reaches the sink that was attached before.
    void SetTagSink(FlvTagSink* sink);
    // The next video frame becomes a key frame (a stream that a new viewer or server joins).
    void RequestKeyFrame();
    // Channel 1: one frame (width * 3 * height bytes, or the I420 size), encoded at once (shorter
    // buffers are ignored). Channel 2: PCM, copied and encoded on the recorder's own thread. Always
    // true.
    bool InputChannelData(int channel, const char* data, int size);
    // True once a write to the file failed (a full disk, a file size limit): the file keeps the
    // tags written before, and nothing more is written. Any thread may ask.
    bool WriteFailed() const;
    // Finishes the file; queued PCM not yet encoded is dropped.
    void Stop();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
