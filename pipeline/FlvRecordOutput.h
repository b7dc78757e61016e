#pragma once

#include <cstdint>
#include <memory>

#include "VideoOutput.h"

class FlvRecordOutputPrivate;
class FlvTagSink;

// Records what the pump shows, with the microphone's sound, into an FLV file (H.264 and AAC):
// every frame (as the tick's I420 picture) and every buffer of the program's wave input go to the
// recorder. Add it to the pump only after start() succeeded, and remove it from the pump before
// deleting it; the file is finished when it is deleted.
class FlvRecordOutput : public VideoOutput {
public:
    static constexpr int RecordAudio = 1;
    static constexpr int RecordVideo = 2;
    // The sound comes in buffers of this many bytes, the chunk the recorder's audio channel is
    // opened with (MediaPump's wave input keeps a smaller one unless told).
    static constexpr int AudioBufferSize = 4096;

    // Opens the recorder for |path| at |fps| frames a second with the channels |flags| asks for
    // (RecordAudio, RecordVideo or both); a null or empty path encodes for the tag sink alone.
    // Construction never fails; start() tells whether the recording can run.
    FlvRecordOutput(const wchar_t* path, int fps, int flags);
    ~FlvRecordOutput() override;

    // Starts the microphone (when sound is recorded) and lets data through. False when the
    // recorder could not be opened or the microphone cannot be opened or started.
    bool start();

    // True once writing the file failed (a full disk): the recording has stopped growing and
    // keeps what was written. Any thread may ask.
    bool writeFailed() const;

    // While running: finishes the file open, if any, and records into |path| from the next key
    // frame on. False when the file cannot be created.
    bool openFile(const wchar_t* path);
    // Finishes the file; encoding goes on for the tag sink.
    void closeFile();
    // The encoded tags also go to |sink| (a live stream); null detaches it.
    void setTagSink(FlvTagSink* sink);
    // The next frame is encoded as a key frame.
    void requestKeyFrame();

    // Bytes of sound the microphone delivered since start(). Any thread may ask.
    long long soundBytes() const;

    void onFrame(TickFrame& frame) override;

private:
    std::unique_ptr<FlvRecordOutputPrivate> d_;
};
