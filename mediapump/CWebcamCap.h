#pragma once

#include <gst/gst.h>

#include <atomic>
#include <memory>

#include "GstHandles.h"
#include "filters/IVRenderCallBack.h"

class CNEWVideoStreamRender;
class FrameConverter;
class FpsSelector;
class ISimplyCallBack;
class IFrameTarget;

// The capture graph of one device: source, capsfilter with the chosen format, decoder and
// converter as needed, and the renderer that hands samples back to this object.
class CWebcamCap : public IVRenderCallBack {
public:
    CWebcamCap();
    ~CWebcamCap() override;
    CWebcamCap(const CWebcamCap&) = delete;
    CWebcamCap& operator=(const CWebcamCap&) = delete;

    bool Init(int captureWidth, int captureHeight, int outWidth, int outHeight,
              unsigned int deviceIndex);
    void Run();
    void Stop();
    void Release();
    void SetReceiver(ISimplyCallBack* receiver) { receiver_ = receiver; }
    void SetFrameTarget(IFrameTarget* target) { target_ = target; }

    GstElement* source() const { return source_.get(); }
    GstDevice* device() const { return device_.get(); }

    void SampleCallBack(const unsigned char* data, long length,
                        const VideoMediaType* type) override;

private:
    // The format asked of the device (none: its default) and whether the graph can render it.
    struct CaptureFormat {
        mp::CapsPtr caps;
        bool usable = false;
    };

    // The steps of Init, in order.
    bool BuildPipeline();
    bool OpenDevice(unsigned int deviceIndex);
    CaptureFormat ChooseFormat(int captureWidth, int captureHeight) const;
    bool BuildDecodeChain(GstCaps* chosen);

    static void onPadAdded(GstElement* decoder, GstPad* pad, gpointer self);
    static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer self);

    mp::ElementPtr source_;
    mp::DevicePtr device_;
    std::unique_ptr<CNEWVideoStreamRender> renderer_;
    mp::ElementPtr pipeline_;
    GstElement* converter_ = nullptr;  // held by the pipeline
    int outWidth_ = 0;
    int outHeight_ = 0;
    // Set on the caller's thread, read on the streaming thread.
    std::atomic<ISimplyCallBack*> receiver_{nullptr};
    std::atomic<IFrameTarget*> target_{nullptr};
    std::unique_ptr<FrameConverter> frameConverter_;
    std::unique_ptr<FpsSelector> fpsSelector_;
    // One error notice per run: a failing graph can post several errors.
    std::atomic<bool> errorReported_{false};
};
