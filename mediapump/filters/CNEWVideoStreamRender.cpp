/*
 * Feeds the camera graph's RGB pictures to an IVRenderCallBack. The constructor builds an appsink
 * whose new-sample callback pulls each sample into DoRenderSample on the streaming thread.
 * DoRenderSample compares the sample's caps with the last ones seen and, when they differ, lets
 * SetMediaType rebuild the cached VideoMediaType and acceptance flag. It then maps the buffer and
 * passes the pixels and the type to the callback. The static helpers turn caps into a
 * VideoMediaType and test it, so callers can apply the same rules outside the pipeline.
 */
#include "CNEWVideoStreamRender.h"

#include <gst/video/video.h>

#include <cstring>

#include "IVRenderCallBack.h"

namespace {
// Any format outside the eight listed maps to Other, which CheckMediaType rejects.
VideoSubtype subtypeFromFormat(GstVideoFormat format) {
    switch (format) {
        case GST_VIDEO_FORMAT_BGR:
            return VideoSubtype::RGB24;
        case GST_VIDEO_FORMAT_BGRx:
            return VideoSubtype::RGB32;
        case GST_VIDEO_FORMAT_BGRA:
            return VideoSubtype::ARGB32;
        case GST_VIDEO_FORMAT_RGB15:
            return VideoSubtype::RGB555;
        case GST_VIDEO_FORMAT_RGB16:
            return VideoSubtype::RGB565;
        case GST_VIDEO_FORMAT_YV12:
            return VideoSubtype::YV12;
        case GST_VIDEO_FORMAT_YUY2:
            return VideoSubtype::YUY2;
        case GST_VIDEO_FORMAT_UYVY:
            return VideoSubtype::UYVY;
        default:
            return VideoSubtype::Other;
    }
}
}  // namespace

// When the factory fails, sink_ stays empty, valid() reports false and nothing else is set up.
CNEWVideoStreamRender::CNEWVideoStreamRender(const char* name) {
    sink_ = mp::adopt(gst_element_factory_make("appsink", name));
    if (!sink_) {
        return;
    }
    // These caps limit negotiation to the three RGB layouts. With max-buffers 1 and drop set, only
    // the newest sample waits, so a slow callback loses older pictures instead of stalling
    // upstream.
    const mp::CapsPtr caps = mp::adopt(AcceptedCaps());
    // A capture renderer shows what arrives at once; waiting on the clock would only add delay.
    g_object_set(sink_.get(), "caps", caps.get(), "sync", FALSE, "max-buffers", 1u, "drop", TRUE,
                 "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &CNEWVideoStreamRender::onNewSample;
    // The instance is passed as user data, which onNewSample casts back to reach DoRenderSample.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink_.get()), &callbacks, this, nullptr);
}

CNEWVideoStreamRender::~CNEWVideoStreamRender() = default;

GstCaps* CNEWVideoStreamRender::AcceptedCaps() {
    return gst_caps_from_string("video/x-raw, format=(string){ BGR, BGRx, BGRA }");
}

bool CNEWVideoStreamRender::MediaTypeFromCaps(const GstCaps* caps, VideoMediaType* type) {
    GstVideoInfo info;
    if (caps == nullptr || !gst_video_info_from_caps(&info, caps)) {
        return false;
    }
    type->subtype = subtypeFromFormat(GST_VIDEO_INFO_FORMAT(&info));
    type->videoInfo = true;
    type->width = GST_VIDEO_INFO_WIDTH(&info);
    // GStreamer pictures start with their top row.
    type->height = -GST_VIDEO_INFO_HEIGHT(&info);
    // This is the stride of plane 0 from the caps; DoRenderSample replaces it for each buffer that
    // carries video meta.
    type->stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    return true;
}

bool CNEWVideoStreamRender::CheckMediaType(const VideoMediaType& type) {
    return type.videoInfo &&
           (type.subtype == VideoSubtype::RGB24 || type.subtype == VideoSubtype::RGB32 ||
            type.subtype == VideoSubtype::ARGB32);
}

void CNEWVideoStreamRender::SetMediaType(GstCaps* caps) {
    std::lock_guard lock(typeLock_);
    // Holding a reference to these caps lets DoRenderSample detect a change by comparing pointers
    // alone.
    connectedCaps_ = mp::ref(caps);
    VideoMediaType type;
    // On failure acceptable_ is false, so the default-built type stored next is never passed to
    // the callback.
    acceptable_ = MediaTypeFromCaps(caps, &type) && CheckMediaType(type);
    connected_ = type;
}

GstFlowReturn CNEWVideoStreamRender::onNewSample(GstAppSink* sink, gpointer self) {
    const mp::SamplePtr sample = mp::adopt(gst_app_sink_pull_sample(sink));
    return sample ? static_cast<CNEWVideoStreamRender*>(self)->DoRenderSample(sample.get())
                  : GST_FLOW_OK;
}

GstFlowReturn CNEWVideoStreamRender::DoRenderSample(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    // This is a pointer comparison, so a new caps object triggers a rebuild even when its contents
    // are equal.
    if (caps != connectedCaps_.get()) {
        SetMediaType(caps);
    }
    IVRenderCallBack* callback = callback_;
    if (callback == nullptr || !acceptable_) {
        return GST_FLOW_OK;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        return GST_FLOW_OK;
    }
    VideoMediaType type = connected_;
    // A producer may lay rows out with its own stride; the video meta says which.
    if (GstVideoMeta* meta = gst_buffer_get_video_meta(buffer); meta != nullptr) {
        type.stride = meta->stride[0];
    }
    callback->SampleCallBack(map.data, long(map.size), &type);
    // The mapping ends when the callback returns, so the callback must copy any pixels it wants to
    // keep.
    gst_buffer_unmap(buffer, &map);
    return GST_FLOW_OK;
}
