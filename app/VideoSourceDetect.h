#pragma once

#include <QObject>

#include "VideoFileSource.h"

// A throw-away media source that plays one file silently until a usable picture arrives: the
// first frame with a pixel that is not almost black, at the latest the 30th frame. It then
// keeps that frame and signals once; the signal is emitted on the playback thread.
class VideoSourceDetect : public QObject, public VideoFileSource {
    Q_OBJECT

public:
    explicit VideoSourceDetect(QObject* parent = nullptr);
    ~VideoSourceDetect() override;

    // Runs on the playback thread.
    void setFrame(const std::uint8_t* data, int bytes) override;

    // A frame of this many pictures is taken even when all were dark.
    static constexpr int kLastFrame = 30;
    // A pixel whose red, green and blue all reach this level is not almost black.
    static constexpr int kBrightLevel = 51;

signals:
    void sig_receivedData();

private:
    // Touched only by the playback thread.
    int frameCount_ = 0;
    bool done_ = false;
};
