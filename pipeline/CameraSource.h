#pragma once

#include <functional>
#include <memory>

#include "PlatformTypes.h"
#include "VideoEffectList.h"
#include "VideoSource.h"

class CameraSourcePrivate;

// One capture camera as a pump source. Its own effect list runs over every camera picture as
// it arrives, before the pump sees it (the face stretch lives there). A capture that fails
// (camera unplugged, format refused) stops the source at once, so the pump shows its fallback.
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

    // True once the running capture stopped with an error; start() and reinit() clear it.
    bool hasFailed() const;
    // Whether a picture arrived since the last start(): tells a lost camera from one that never
    // delivered.
    bool hasDelivered() const;
    // Why the capture failed, one of the CAPTURE_ERROR_ codes (busy, format refused, other).
    long failureCause() const;
    // Called on the capture's thread when it fails; set it before start().
    void setFailureHandler(std::function<void()> handler);

    VideoEffectList& effectList() { return effects_; }

private:
    friend class CameraSourcePrivate;
    void onFrame(unsigned char* data, long size);

    VideoEffectList effects_;
    std::unique_ptr<CameraSourcePrivate> d_;
};
