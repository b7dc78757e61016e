#pragma once

#include <QString>
#include <memory>

#include "LiveOutput.h"

class FlvRecordOutput;
class FramePump;

// The one encoder that a take and the live stream share: a recording output on the pump that
// runs while either is wanted. A take opened while streaming becomes a file of the running
// encoder, starting with a key frame; a stream started while recording gets the take's tags.
// GUI thread only.
class SharedEncoder {
public:
    explicit SharedEncoder(FramePump& pump);
    ~SharedEncoder();
    SharedEncoder(const SharedEncoder&) = delete;
    SharedEncoder& operator=(const SharedEncoder&) = delete;

    // Records into |path|. False when the file or a device cannot be opened; nothing changes.
    bool startRecording(const QString& path);
    // Finishes the take's file; the stream, if any, goes on.
    void stopRecording();
    bool isRecording() const { return recording_; }
    // Writing the take failed (a full disk).
    bool recordingWriteFailed() const;
    // Bytes of sound the microphone delivered since the encoder started; 0 while it is stopped.
    long long soundBytes() const;

    // Publishes to |url| with |key|. False when the URL is no rtmp:// or rtmps:// address
    // (liveStatus() says so) or the encoder cannot start.
    bool startLive(const QString& url, const QString& key);
    void stopLive();
    bool isLive() const { return live_.isRunning(); }
    LiveOutput::Status liveStatus() const { return live_.status(); }

private:
    // Starts the encoder when it does not run: into |path|, or for the stream alone.
    bool startEncoder(const QString& path);
    void stopEncoderIfUnused();

    FramePump& pump_;
    LiveOutput live_;
    std::unique_ptr<FlvRecordOutput> output_;
    bool recording_ = false;
};
