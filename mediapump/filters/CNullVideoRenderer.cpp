/*
 * Turns media-file pictures into BGRA frames fitted to a box and hands them to an ISimplyCallBack.
 * The appsink's sample and preroll callbacks both lead to DoRenderSample. On a new caps object it
 * records the format through CheckMediaType and posts a size message if the size changed. Prepare
 * builds the libswscale context and output buffer when none exists, and each picture is scaled
 * into that buffer and reported through frame_. SetCallBack and CheckMediaType drop the scaler, so
 * the next picture rebuilds it for the current box and source.
 */
#include "CNullVideoRenderer.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <new>

#include "DebugOutput.h"
#include "ISimplyCallBack.h"

// Shared by CheckMediaType, Prepare and DoRenderSample; the output format is BGRA, four bytes a
// pixel.
struct CNullVideoRenderer::ScaleState {
    int srcWidth = 0;
    int srcHeight = 0;
    int dstWidth = 0;
    int dstHeight = 0;
    bool flip = false;
    bool swapPlanes = false;
    bool rgb = false;
    AVPixelFormat srcFormat = AV_PIX_FMT_NONE;
    AVPixelFormat dstFormat = AV_PIX_FMT_BGRA;
    unsigned char* buffer = nullptr;
    long bufferSize = 0;
    SwsContext* context = nullptr;
    int dstStride[4] = {};
    uint8_t* dstPlanes[4] = {};

    // Frees the scaler and buffer together and leaves context null, which is the sign
    // DoRenderSample uses to call Prepare again.
    void dropScaler() {
        sws_freeContext(context);
        context = nullptr;
        std::free(buffer);
        buffer = nullptr;
        bufferSize = 0;
    }
    ~ScaleState() { dropScaler(); }
};

CNullVideoRenderer::CNullVideoRenderer(const char* name) : scale_(std::make_unique<ScaleState>()) {
    sink_ = mp::adopt(gst_element_factory_make("appsink", name));
    if (!sink_) {
        return;
    }
    const mp::CapsPtr caps = mp::adopt(AcceptedCaps());
    // Pictures are due at their time on the pipeline clock, in step with the sound.
    g_object_set(sink_.get(), "caps", caps.get(), "sync", TRUE, "max-buffers", 1u,
                 "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &CNullVideoRenderer::onNewSample;
    callbacks.new_preroll = &CNullVideoRenderer::onNewPreroll;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink_.get()), &callbacks, this, nullptr);
}

CNullVideoRenderer::~CNullVideoRenderer() {
    if (sink_) {
        // The element may outlive this object in a pipeline that still holds it.
        GstAppSinkCallbacks none{};
        gst_app_sink_set_callbacks(GST_APP_SINK(sink_.get()), &none, nullptr, nullptr);
    }
}

GstCaps* CNullVideoRenderer::AcceptedCaps() {
    return gst_caps_from_string("video/x-raw, format=(string){ NV12, YV12, I420, BGRx, BGRA }");
}

void CNullVideoRenderer::SetCallBack(ISimplyCallBack* receiver, int code, int boxWidth,
                                     int boxHeight) {
    receiver_ = receiver;
    code_ = code;
    boxWidth_ = boxWidth;
    boxHeight_ = boxHeight;
    scale_->dropScaler();
}

bool CNullVideoRenderer::CheckMediaType(const GstCaps* caps) {
    GstVideoInfo info;
    if (caps == nullptr || !gst_video_info_from_caps(&info, caps)) {
        return false;
    }
    ScaleState& s = *scale_;
    // These flags are reset first so that a format setting neither of them does not inherit the
    // previous caps' values.
    s.swapPlanes = false;
    s.rgb = false;
    switch (GST_VIDEO_INFO_FORMAT(&info)) {
        case GST_VIDEO_FORMAT_NV12:
            s.srcFormat = AV_PIX_FMT_NV12;
            break;
        case GST_VIDEO_FORMAT_YV12:
            s.srcFormat = AV_PIX_FMT_YUV420P;
            s.swapPlanes = true;
            break;
        case GST_VIDEO_FORMAT_I420:
            s.srcFormat = AV_PIX_FMT_YUV420P;
            break;
        case GST_VIDEO_FORMAT_BGRx:
        case GST_VIDEO_FORMAT_BGRA:
            s.srcFormat = AV_PIX_FMT_BGRA;
            s.rgb = true;
            break;
        default:
            return false;
    }
    // Planar YUV is top-down with a positive height; top-down RGB carries a negative one. Rows
    // that arrive top-down must be flipped to become bottom-up.
    const int headerHeight = s.rgb ? -GST_VIDEO_INFO_HEIGHT(&info) : GST_VIDEO_INFO_HEIGHT(&info);
    // For a 640x480 I420 picture headerHeight is 480, so flip is true. For BGRA it is -480, so
    // flip starts false and the RGB inversion below makes it true. A positive caps height
    // therefore flips in both branches.
    s.flip = headerHeight >= 1;
    if (s.rgb) {
        s.flip = !s.flip;
    }
    s.srcWidth = GST_VIDEO_INFO_WIDTH(&info);
    s.srcHeight = std::abs(GST_VIDEO_INFO_HEIGHT(&info));
    // info_ keeps the accepted layout that gst_video_frame_map uses; a rejected format leaves the
    // previous one in place.
    info_ = info;
    s.dropScaler();
    return true;
}

GstFlowReturn CNullVideoRenderer::onNewSample(GstAppSink* sink, gpointer self) {
    const mp::SamplePtr sample = mp::adopt(gst_app_sink_pull_sample(sink));
    return sample ? static_cast<CNullVideoRenderer*>(self)->DoRenderSample(sample.get())
                  : GST_FLOW_OK;
}

GstFlowReturn CNullVideoRenderer::onNewPreroll(GstAppSink* sink, gpointer self) {
    const mp::SamplePtr sample = mp::adopt(gst_app_sink_pull_preroll(sink));
    return sample ? static_cast<CNullVideoRenderer*>(self)->DoRenderSample(sample.get())
                  : GST_FLOW_OK;
}

bool CNullVideoRenderer::Prepare() {
    ScaleState& s = *scale_;
    int width = boxWidth_;
    int height = boxHeight_;
    if (width <= 0 || height <= 0 || s.srcWidth <= 0 || s.srcHeight <= 0) {
        return false;
    }
    // Fits the source aspect ratio into the box. For 640x480 (a = 0.75) in a 320x320 box, b = 1 >
    // a, so height becomes 240 and the output is 320x240. In a 400x200 box, b = 0.5 < a, so width
    // becomes int(200 / 0.75) = 266.
    const float a = float(s.srcHeight) / float(s.srcWidth);
    const float b = float(height) / float(width);
    if (b > a) {
        height = int(a * float(width));
    } else if (b < a) {
        width = int(float(height) / a);
    }
    // Truncation can reach zero for a very thin box or source.
    if (width <= 0 || height <= 0) {
        return false;
    }
    s.dstWidth = width;
    s.dstHeight = height;
    s.context = sws_getContext(s.srcWidth, s.srcHeight, s.srcFormat, width, height, s.dstFormat,
                               SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    // A failed attempt leaves context null, so every later picture tries again.
    if (s.context == nullptr) {
        return false;
    }
    // A 320x240 output needs 307200 bytes, one BGRA plane with a stride of width * 4.
    s.bufferSize = long(width) * height * 4;
    s.buffer = static_cast<unsigned char*>(std::malloc(size_t(s.bufferSize)));
    if (s.buffer == nullptr) {
        s.dropScaler();
        return false;
    }
    s.dstPlanes[0] = s.buffer;
    s.dstStride[0] = width * 4;
    // frame_ is built once per scaler, and every picture reuses the same buffer, so the next
    // picture overwrites the pixels the receiver was given.
    frame_ = {width, s.flip ? -height : height, int32_t(s.bufferSize), s.buffer, 1};
    return true;
}

GstFlowReturn CNullVideoRenderer::DoRenderSample(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    // Caps are compared by pointer; a sample without caps keeps the previous type.
    if (caps != nullptr && caps != connectedCaps_.get()) {
        connectedCaps_ = mp::ref(caps);
        acceptable_ = CheckMediaType(caps);
        const int width = GST_VIDEO_INFO_WIDTH(&info_);
        const int height = GST_VIDEO_INFO_HEIGHT(&info_);
        // A later picture of another size is reported, as the size-changed graph event.
        if (acceptable_ && lastWidth_ != 0 && (width != lastWidth_ || height != lastHeight_)) {
            GstStructure* s = gst_structure_new("mediapump-video-size", "width", G_TYPE_INT, width,
                                                "height", G_TYPE_INT, height, nullptr);
            gst_element_post_message(sink_.get(),
                                     gst_message_new_element(GST_OBJECT(sink_.get()), s));
        }
        if (acceptable_) {
            lastWidth_ = width;
            lastHeight_ = height;
        }
    }
    ISimplyCallBack* receiver = receiver_;
    if (receiver == nullptr || !acceptable_) {
        return GST_FLOW_OK;
    }
    ScaleState& s = *scale_;
    if (s.context == nullptr && !Prepare()) {
        return GST_FLOW_OK;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoFrame video;
    if (buffer == nullptr || !gst_video_frame_map(&video, &info_, buffer, GST_MAP_READ)) {
        return GST_FLOW_OK;
    }
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    // At most four planes fit the arrays that sws_scale takes. NV12 has two planes, YV12 and I420
    // have three, and BGRx and BGRA have one.
    const int count = int(GST_VIDEO_FRAME_N_PLANES(&video));
    for (int i = 0; i < count && i < 4; ++i) {
        planes[i] = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&video, i));
        strides[i] = GST_VIDEO_FRAME_PLANE_STRIDE(&video, i);
    }
    // YV12 keeps V before U; the scaler reads U from the second plane.
    if (s.swapPlanes) {
        std::swap(planes[1], planes[2]);
        std::swap(strides[1], strides[2]);
    }
    // All srcHeight rows are scaled in one call, into the buffer Prepare sized for dstWidth x
    // dstHeight.
    sws_scale(s.context, planes, strides, 0, s.srcHeight, s.dstPlanes, s.dstStride);
    gst_video_frame_unmap(&video);
    // The receiver gets the address of frame_, not of the pixels; the size lets it check the
    // struct layout.
    receiver->OnSimplyCallBack(code_, reinterpret_cast<unsigned char*>(&frame_),
                               long(sizeof frame_));
    return GST_FLOW_OK;
}
