#include "VideoSourceDetect.h"

#include <cstring>
#include <mutex>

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
    // The player hands over the first picture when it opens the file and again when it starts
    // playing; counted twice, the 30th picture would be the clip's 29th.
    if (frameCount_ == 1 && !secondChecked_) {
        secondChecked_ = true;
        std::lock_guard lock(frameMutex());
        if (bytes == frameBytes() && std::memcmp(frameData(), data, size_t(bytes)) == 0)
            return;
    }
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
