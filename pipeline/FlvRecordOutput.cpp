/*
 * Records the pump's pictures and the microphone through RecorderHelper. The constructor opens the
 * recorder's channels (PCM audio, I420 video, per the flags) and its file or no file; start()
 * opens and starts the wave input and then sets running. Microphone buffers on the wave input's
 * thread and pictures from the pump reach the recorder only while running is set, and close()
 * clears it before stopping audio and the recorder.
 */
#include "FlvRecordOutput.h"

#include <atomic>

#include "DebugOutput.h"
#include "ISimplyCallBack.h"
#include "flvrecord/RecorderHelper.h"
#include "mediapump/WaveAudioIn.h"

// The recording's state, and the receiver of the microphone's buffers.
class FlvRecordOutputPrivate final : public ISimplyCallBack {
public:
    FlvRecordOutputPrivate() { audioIn.receiver = this; }

    // Runs on the wave input's thread.
    void OnSimplyCallBack(int, unsigned char* data, long size) override {
        // Release in start() and close() pairs with this acquire; buffers before start or after
        // close are dropped.
        if (!running.load(std::memory_order_acquire))
            return;
        soundBytes.fetch_add(size, std::memory_order_relaxed);
        recorder->InputChannelData(audioChannel, reinterpret_cast<const char*>(data),
                                   static_cast<int>(size));
    }

    bool open(int width, int height, const wchar_t* path, int fps, int recordFlags);
    bool start();
    void close();

    bool recordsAudio() const { return (flags & FlvRecordOutput::RecordAudio) != 0; }
    bool recordsVideo() const { return (flags & FlvRecordOutput::RecordVideo) != 0; }

    static constexpr WORD kChannels = 2;
    static constexpr DWORD kSampleRate = 44100;
    static constexpr WORD kBitsPerSample = 16;

    WaveAudioIn audioIn;
    int flags = 0;
    bool opened = false;
    // Read by the pump's thread and the wave input's thread.
    std::atomic<bool> running{false};
    std::atomic<long long> soundBytes{0};
    int audioChannel = -1;
    int videoChannel = -1;
    int recWidth = 0;
    int recHeight = 0;
    std::unique_ptr<RecorderHelper> recorder;
};

bool FlvRecordOutputPrivate::open(int width, int height, const wchar_t* path, int fps,
                                  int recordFlags) {
    // Reopening ends any earlier recording first; close() also drops the recorder, so a new one is
    // made below.
    close();
    recWidth = width;
    recHeight = height;
    flags = recordFlags;
    // With no flags nothing is recorded; opened stays false, so start() refuses.
    if (flags == 0)
        return false;
    if (!recorder)
        recorder = std::make_unique<RecorderHelper>();
    if (recordsAudio()) {
        // Two channels of 16-bit samples at 44100 Hz come to 176400 bytes a second.
        if (!audioIn.SetWaveFormat(kChannels, kSampleRate, kBitsPerSample) ||
            !audioIn.SetBufferSize(FlvRecordOutput::AudioBufferSize))
            return false;
        audioChannel = recorder->AddAudioChannelPcm(FlvRecordOutput::AudioBufferSize,
                                                    int(kSampleRate), kChannels, kBitsPerSample);
        if (audioChannel < 0) {
            debugOutput("FlvRecordOutput->open: the audio channel was refused");
            return false;
        }
    }
    if (recordsVideo()) {
        videoChannel = recorder->AddVideoChannelI420(recWidth, recHeight, fps);
        if (videoChannel < 0) {
            debugOutput("FlvRecordOutput->open: the video channel was refused");
            return false;
        }
    }
    // A null or empty path sets the channels up without a file.
    const bool file = path && *path;
    if (!(file ? recorder->InitChannels(path) : recorder->InitChannelsWithoutFile())) {
        debugOutput("FlvRecordOutput->open: the file cannot be created");
        return false;
    }
    // Reached only when every step succeeded; any earlier return leaves opened false.
    opened = true;
    return true;
}

bool FlvRecordOutputPrivate::start() {
    if (!opened)
        return false;
    if (recordsAudio()) {
        // An input already open is reused, so only starting it is repeated.
        if (!audioIn.IsOpen() && !audioIn.Open(WAVE_MAPPER)) {
            debugOutput("FlvRecordOutput->start: the wave input cannot be opened");
            return false;
        }
        if (!audioIn.Start()) {
            debugOutput("FlvRecordOutput->start: the wave input cannot be started");
            return false;
        }
    }
    running.store(true, std::memory_order_release);
    return true;
}

void FlvRecordOutputPrivate::close() {
    // Clearing running first makes late buffers and frames return early.
    running.store(false, std::memory_order_release);
    // The wave input stops before the recorder, so that no buffer reaches a stopped recorder.
    if (recordsAudio() && audioIn.IsOpen())
        audioIn.Close();
    if (recorder) {
        recorder->Stop();
        recorder.reset();
    }
    audioChannel = -1;
    videoChannel = -1;
    opened = false;
}

FlvRecordOutput::FlvRecordOutput(const wchar_t* path, int fps, int flags)
    : d_(std::make_unique<FlvRecordOutputPrivate>()) {
    // The result of open is not kept; a failed open shows as start() returning false.
    d_->open(width(), height(), path, fps, flags);
}

FlvRecordOutput::~FlvRecordOutput() {
    d_->close();
}

bool FlvRecordOutput::start() {
    return d_->start();
}

bool FlvRecordOutput::writeFailed() const {
    return d_->recorder && d_->recorder->WriteFailed();
}

long long FlvRecordOutput::soundBytes() const {
    return d_->soundBytes.load(std::memory_order_relaxed);
}

bool FlvRecordOutput::openFile(const wchar_t* path) {
    // opened implies a recorder exists, since it is set only after one was made.
    return d_->opened && path && *path && d_->recorder->InitChannels(path);
}

void FlvRecordOutput::closeFile() {
    if (d_->recorder)
        d_->recorder->CloseFile();
}

void FlvRecordOutput::setTagSink(FlvTagSink* sink) {
    if (d_->recorder)
        d_->recorder->SetTagSink(sink);
}

void FlvRecordOutput::requestKeyFrame() {
    if (d_->recorder)
        d_->recorder->RequestKeyFrame();
}

// The tick's I420 picture is the one the camera node may be sending too: converted once.
void FlvRecordOutput::onFrame(TickFrame& frame) {
    // Pictures before start(), or without a video channel, are skipped.
    if (!d_->running.load(std::memory_order_acquire) || d_->videoChannel < 0)
        return;
    const std::uint8_t* picture = frame.layout(TickFrame::Layout::I420);
    // The byte count is the I420 layout's size, not the canvas's.
    d_->recorder->InputChannelData(d_->videoChannel, reinterpret_cast<const char*>(picture),
                                   int(TickFrame::bytesOf(TickFrame::Layout::I420)));
}
