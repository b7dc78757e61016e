#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <memory>

#include "GstHandles.h"

class ISimplyCallBack;

// What the file renderer hands its receiver with every picture: the fitted size (height
// negative when rows must be flipped to become bottom-up), the byte size, the pixels and the
// format marker 1 (4 bytes a pixel). Naturally aligned, so wider than five 32-bit words
// where a pointer takes 8 bytes; the receiver checks the size.
struct NullRendererFrame {
    int32_t width;
    int32_t height;
    int32_t size;
    unsigned char* pixels;
    int32_t marker;
};

// The media file graph's renderer: an appsink synced to the pipeline clock that accepts NV12,
// YV12, I420, BGRx and BGRA, scales each picture with libswscale into a BGRA picture fitted to
// the requested box, and calls an ISimplyCallBack with a NullRendererFrame on the streaming
// thread. The first picture received while paused is delivered at once.
class CNullVideoRenderer {
public:
    explicit CNullVideoRenderer(const char* name);
    ~CNullVideoRenderer();
    CNullVideoRenderer(const CNullVideoRenderer&) = delete;
    CNullVideoRenderer& operator=(const CNullVideoRenderer&) = delete;

    // The appsink (this object keeps one reference).
    GstElement* element() const { return sink_.get(); }
    bool valid() const { return bool(sink_); }

    // Stores receiver, code and box; the next picture builds the scaler anew.
    void SetCallBack(ISimplyCallBack* receiver, int code, int boxWidth, int boxHeight);

    static GstCaps* AcceptedCaps();
    // Tests and records a media type; false for anything outside the accepted list.
    bool CheckMediaType(const GstCaps* caps);

    // The frame sent last (for checks); valid after the first picture.
    const NullRendererFrame& frame() const { return frame_; }

private:
    struct ScaleState;

    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer self);
    static GstFlowReturn onNewPreroll(GstAppSink* sink, gpointer self);
    GstFlowReturn DoRenderSample(GstSample* sample);
    bool Prepare();

    mp::ElementPtr sink_;
    ISimplyCallBack* receiver_ = nullptr;
    int code_ = 0;
    int boxWidth_ = 0;
    int boxHeight_ = 0;
    mp::CapsPtr connectedCaps_;
    bool acceptable_ = false;
    int lastWidth_ = 0;
    int lastHeight_ = 0;
    GstVideoInfo info_{};
    NullRendererFrame frame_{};
    std::unique_ptr<ScaleState> scale_;
};
