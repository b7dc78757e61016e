#pragma once

#include <cstdint>
#include <memory>

#include "VideoOutput.h"

class FlvRecordOutputPrivate;

// Records what the pump shows, with the microphone's sound, into an FLV file (H.264 and AAC):
// every 24-bit frame and every buffer of the program's wave input go to the recorder. Add it to
// the pump only after start() succeeded, and remove it from the pump before deleting it; the
// file is finished when it is deleted.
class FlvRecordOutput : public VideoOutput {
public:
    static constexpr int RecordAudio = 1;
    static constexpr int RecordVideo = 2;

    // Opens the recorder for |path| at |fps| frames a second with the channels |flags| asks for
    // (RecordAudio, RecordVideo or both). Construction never fails; start() tells whether the
    // recording can run.
    FlvRecordOutput(const wchar_t* path, int fps, int flags);
    ~FlvRecordOutput() override;

    // Starts the microphone (when sound is recorded) and lets data through. False when the
    // recorder could not be opened or the microphone cannot be opened or started.
    bool start();

    // True once writing the file failed (a full disk): the recording has stopped growing and
    // keeps what was written. Any thread may ask.
    bool writeFailed() const;

    // Bytes of sound the microphone delivered since start(). Any thread may ask.
    long long soundBytes() const;

    void onFrame24(const std::uint8_t* data, int bytes, int width, int height) override;

private:
    std::unique_ptr<FlvRecordOutputPrivate> d_;
};
