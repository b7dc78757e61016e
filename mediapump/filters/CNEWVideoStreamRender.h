#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <mutex>

#include "GstHandles.h"
#include "VideoMediaType.h"

class IVRenderCallBack;

// The camera graph's renderer: an appsink that accepts uncompressed RGB only (BGR, BGRx, BGRA)
// and hands every sample, untouched, to an IVRenderCallBack on the streaming thread.
class CNEWVideoStreamRender {
public:
    explicit CNEWVideoStreamRender(const char* name);
    ~CNEWVideoStreamRender();
    CNEWVideoStreamRender(const CNEWVideoStreamRender&) = delete;
    CNEWVideoStreamRender& operator=(const CNEWVideoStreamRender&) = delete;

    // The appsink element (owned by this object; add it to a bin to use it).
    GstElement* element() const { return sink_.get(); }
    bool valid() const { return bool(sink_); }
    void SetCallBack(IVRenderCallBack* callback) { callback_ = callback; }

    // The caps the renderer accepts.
    static GstCaps* AcceptedCaps();
    // Maps caps to a media type; false when they are not fixed video caps.
    static bool MediaTypeFromCaps(const GstCaps* caps, VideoMediaType* type);
    static bool CheckMediaType(const VideoMediaType& type);

private:
    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer self);
    GstFlowReturn DoRenderSample(GstSample* sample);
    void SetMediaType(GstCaps* caps);

    mp::ElementPtr sink_;
    IVRenderCallBack* callback_ = nullptr;
    std::mutex typeLock_;
    mp::CapsPtr connectedCaps_;
    VideoMediaType connected_;
    bool acceptable_ = false;
};
