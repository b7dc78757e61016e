#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AacEncodeCallback.h"
#include "AacLibrary.h"
#include "FLVIO.h"
#include "FLVWriter.h"

struct x264_t;
struct x264_param_t;
class Rgb24ToYuv;
class FlvTagSink;

// The recorder behind RecorderHelper: H.264 video encoded on the caller's thread, AAC audio
// encoded on its own worker, both stamped from one clock and written into one FLV file.
// Locks: the queue lock guards the PCM queue only; the clock lock is taken before the writer
// lock when both are needed.
class FlvCreator : public AacEncodeCallback {
public:
    FlvCreator();
    ~FlvCreator() override;
    FlvCreator(const FlvCreator&) = delete;
    FlvCreator& operator=(const FlvCreator&) = delete;

    // What a video frame holds: bottom-up B,G,R rows of width * 3 bytes, converted here, or a
    // top-down I420 picture (BT.601 limited range) of width * height * 3 / 2 bytes, encoded as
    // it comes.
    enum class VideoInput { Rgb24, I420 };

    // Width and height even and positive, fps positive.
    bool addVideoChannel(int width, int height, int fps, VideoInput input = VideoInput::Rgb24);
    bool addAudioChannel(int sampleRate, int channels, int bitsPerSample);
    // Opens the file at |utf8Path| (an empty path: no file, the tags go to the tag sink only)
    // and starts the worker. While recording, a new file finishes the one open; it starts with a
    // key frame.
    bool initChannels(const std::string& utf8Path);
    // Finishes the file; encoding goes on for the tag sink.
    void closeFile();
    // Every tag also goes to |sink|; null detaches it. No call reaches a detached sink.
    void setTagSink(FlvTagSink* sink);
    // The next video frame is encoded as an IDR picture.
    void requestKeyFrame() { keyFrameRequested_ = true; }
    // One frame as the channel's input says; shorter buffers are ignored.
    void encodeVideoFrame(const std::uint8_t* data, int size);
    // Copies the PCM chunk and queues it for the worker.
    void queueAudio(const std::uint8_t* data, int size);
    void stop();

    void onAacData(const unsigned char* data, int size) override;

    bool hasVideoEncoder() const { return encoder_ != nullptr; }
    bool hasAudioEncoder() const;
    // A write to the file failed (a full disk, a file size limit); nothing more is written.
    bool writeFailed() const { return io_.failed(); }
    // PCM chunks waiting for the worker.
    int queuedAudioChunks() const;

    // One PCM chunk's duration in 100-ns units, with the recorder's integer divisions.
    static std::int64_t chunkDuration(std::int64_t chunkBytes, int bitsPerSample, int sampleRate,
                                      int channels);

private:
    struct AudioChannel {
        int sampleRate = 0;
        int channels = 0;
        AacLibrary::Slot* slot = nullptr;
        AacEncodeCallback* owner = nullptr;
    };

    void startClockLocked();
    void closeVideo();
    void closeAudio();
    void audioWorker();
    void encodeAudioChunk(AacLibrary::Slot& slot, const std::uint8_t* pcm, int bytes);

    // Video state.
    // Only for RGB input.
    std::unique_ptr<Rgb24ToYuv> converter_;
    x264_t* encoder_ = nullptr;
    std::unique_ptr<x264_param_t> params_;
    int videoWidth_ = 0;
    int videoHeight_ = 0;
    int videoFps_ = 0;
    int videoInputBytes_ = 0;
    std::vector<std::uint8_t> headersBlob_;
    std::int64_t videoFrameCount_ = 0;
    std::int64_t lastVideoTime_ = 0;
    std::atomic<bool> keyFrameRequested_{false};

    // Audio state.
    std::unique_ptr<AudioChannel> audioChannel_;
    int audioSampleRate_ = 0;
    int audioChannelCount_ = 0;
    int bitsPerSample_ = 16;
    mutable std::mutex queueLock_;
    std::deque<std::vector<std::uint8_t>> queue_;
    // Wakes the audio worker when a chunk arrives or the recorder stops.
    std::condition_variable queueReady_;
    // Blocks of chunks already encoded, reused so that steady recording does not allocate.
    std::vector<std::vector<std::uint8_t>> spareBlocks_;
    std::thread worker_;
    std::atomic<bool> stopWorker_{false};
    // PCM bytes given to the encoder since the clock started, and before its latest call.
    std::int64_t audioBytesFed_ = 0;
    std::int64_t audioBytesBeforeCall_ = 0;
    std::int64_t lastAudioTime_ = 0;
    bool audioConfigMade_ = false;

    // Recorder clock.
    std::mutex clockLock_;
    bool clockRunning_ = false;
    std::int64_t clockStart_ = 0;

    std::mutex writerLock_;
    FLVWriter writer_;
    FLVIO io_;
};
