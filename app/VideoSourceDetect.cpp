#include "VideoSourceDetect.h"

VideoSourceDetect::VideoSourceDetect(QObject* parent) : QObject(parent) {}

// The playback is stopped here, before the QObject part goes, so no signal is emitted from a
// half-destroyed object.
VideoSourceDetect::~VideoSourceDetect() {
    stop();
}

void VideoSourceDetect::setFrame(const std::uint8_t* data, int bytes) {
    // Once a frame is chosen it stays: later pictures would make the thumbnail depend on how
    // soon the GUI thread takes it.
    if (done_ || data == nullptr)
        return;
    // The player hands over each picture once, the first when the file starts playing.
    VideoSource::setFrame(data, bytes);
    ++frameCount_;
    if (frameCount_ >= kLastFrame) {
        done_ = true;
        emit sig_receivedData();
        return;
    }
    const int pixels = bytes / 4;
    for (int i = 0; i < pixels; ++i) {
        const std::uint8_t* p = data + size_t(i) * 4;
        if (p[0] >= kBrightLevel && p[1] >= kBrightLevel && p[2] >= kBrightLevel) {
            done_ = true;
            emit sig_receivedData();
            return;
        }
    }
}
