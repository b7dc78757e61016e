#pragma once

#include <memory>

#include "PlatformTypes.h"
#include "VideoEffectList.h"
#include "VideoSource.h"

class CameraSourcePrivate;

// One capture camera as a pump source. Its own effect list runs over every camera picture as
// it arrives, before the pump sees it (the face stretch lives there).
class CameraSource : public VideoSource {
public:
    CameraSource(int deviceIndex, int captureWidth, int captureHeight);
    ~CameraSource() override;

    // -1 when the camera does not start; the source then stays stopped.
    int start() override;
    void stop() override;
    bool isRunning() override;

    // Opens another device or size; the source is stopped afterwards until start().
    void reinit(int deviceIndex, int captureWidth, int captureHeight);
    void showProperty(HWND window);

    VideoEffectList& effectList() { return effects_; }

private:
    friend class CameraSourcePrivate;
    void onFrame(unsigned char* data, long size);

    VideoEffectList effects_;
    std::unique_ptr<CameraSourcePrivate> d_;
};
