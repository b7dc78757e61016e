/*
 * Builds a capture pipeline for one video device and turns its frames into pictures of the output
 * size, with four bytes per pixel, for a receiver. Init runs its steps in order: a pipeline with a
 * synchronous bus handler, the device's source element, a format picked from the device's offers,
 * then a capsfilter, decodebin, videoconvert and renderer chain whose decoder output is linked
 * later in onPadAdded. The renderer calls SampleCallBack on the streaming thread, which builds the
 * converter and selector from the first sample and then fills a frame lent by the frame target or
 * hands a converted copy to the receiver. onBusMessage reports errors once per run, and Release
 * stops the pipeline before dropping its elements.
 */
#include "CWebcamCap.h"

#include <cstdio>
#include <cstdlib>

#include "CaptureErrorCause.h"
#include "CaptureFormatChoice.h"
#include "DebugOutput.h"
#include "GstDevices.h"
#include "ISimplyCallBack.h"
#include "TickCount.h"
#include "filters/CNEWVideoStreamRender.h"
#include "filters/FpsSelector.h"
#include "filters/FrameConverter.h"

namespace {

// Appends the current tick count to the prefix, e.g. "3G_Video_Graph-12345", so objects made at
// different ticks get different names.
std::string tickName(const char* prefix) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%u", prefix, tickCount());
    return name;
}

// True when the decoder and converter of the graph can turn some offered format into one the
// renderer accepts.
bool renderable(const GstCaps* offered) {
    // Null or ANY caps say nothing about the format, so they are taken as renderable and the
    // decision is left to the running graph.
    if (offered == nullptr || gst_caps_is_any(offered)) {
        return true;
    }
    // Any raw video can reach the renderer through videoconvert, so no decoder is needed.
    const mp::CapsPtr raw = mp::adopt(gst_caps_from_string("video/x-raw"));
    if (gst_caps_can_intersect(offered, raw.get())) {
        return true;
    }
    // Compressed formats need a decoder that is installed.
    GList* decoders =
        gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
    // Keeps the decoders of at least marginal rank whose sink templates can take some of the
    // offered caps; FALSE asks for an intersection, not a subset. Each list is freed on its own.
    GList* usable = gst_element_factory_list_filter(decoders, offered, GST_PAD_SINK, FALSE);
    const bool found = usable != nullptr;
    gst_plugin_feature_list_free(usable);
    gst_plugin_feature_list_free(decoders);
    return found;
}

}  // namespace

CWebcamCap::CWebcamCap() = default;

CWebcamCap::~CWebcamCap() {
    Release();
}

// The order matters: the source joins an existing pipeline, and the device must be open before its
// caps can be read. A failed step leaves partly built members for Release. The output size is
// stored only on success and is read when the first sample builds the converter.
bool CWebcamCap::Init(int captureWidth, int captureHeight, int outWidth, int outHeight,
                      unsigned int deviceIndex) {
    if (!ensureGstreamer() || !BuildPipeline() || !OpenDevice(deviceIndex)) {
        return false;
    }
    const CaptureFormat format = ChooseFormat(captureWidth, captureHeight);
    if (!format.usable) {
        debugOutput("CWebcamCap->Init: the device offers no format that can be rendered\n");
        return false;
    }
    if (!BuildDecodeChain(format.caps.get())) {
        return false;
    }
    outWidth_ = outWidth;
    outHeight_ = outHeight;
    return true;
}

bool CWebcamCap::BuildPipeline() {
    pipeline_ = mp::adopt(gst_pipeline_new(tickName("3G_Video_Graph").c_str()));
    if (!pipeline_) {
        return false;
    }
    const mp::BusPtr bus = mp::adopt(gst_element_get_bus(pipeline_.get()));
    // The handler receives a raw this pointer, so Release removes it before the object goes away.
    gst_bus_set_sync_handler(bus.get(), &CWebcamCap::onBusMessage, this, nullptr);
    return true;
}

bool CWebcamCap::OpenDevice(unsigned int deviceIndex) {
    // deviceIndex counts only devices of the "Video/Source" class, in the order the list gives.
    GstDeviceList devices("Video/Source");
    if (!devices.ok() || deviceIndex >= devices.size()) {
        debugOutput("CWebcamCap->Init: no device %u\n", deviceIndex);
        return false;
    }
    device_ = mp::ref(devices.at(deviceIndex));
    source_ =
        mp::adopt(gst_device_create_element(device_.get(), tickName("3G_Video_Capture").c_str()));
    return source_ && gst_bin_add(GST_BIN(pipeline_.get()), source_.get());
}

// With no wanted size or no device caps, format.caps stays empty and the device default is used.
// In that case usable is judged on the device's whole offer instead.
CWebcamCap::CaptureFormat CWebcamCap::ChooseFormat(int captureWidth, int captureHeight) const {
    const mp::CapsPtr offered = mp::adopt(gst_device_get_caps(device_.get()));
    CaptureFormat format;
    if (captureWidth > 0 && captureHeight > 0 && offered) {
        const std::vector<OfferedFormat> offers =
            offeredFormats(offered.get(), captureWidth, captureHeight);
        std::vector<VideoMediaType> types;
        types.reserve(offers.size());
        // types is built in the same order as offers, so the index chooseCaptureFormat returns
        // also picks the matching offer.
        for (const OfferedFormat& offer : offers) {
            types.push_back(offer.type);
        }
        const int choice = chooseCaptureFormat(types, captureWidth, captureHeight);
        if (choice >= 0) {
            format.caps = mp::adopt(capsForOffer(offered.get(), offers[size_t(choice)]));
        } else {
            debugOutput("CWebcamCap->Init: no capture format fits %dx%d, device default kept\n",
                        captureWidth, captureHeight);
        }
    }
    format.usable = renderable(format.caps ? format.caps.get() : offered.get());
    return format;
}

// Links source to filter to decoder, and converter to renderer, right away. The decoder's output
// pad exists only once it knows the stream, so onPadAdded joins it to the converter. With no
// chosen caps, the capsfilter lets the device default through.
bool CWebcamCap::BuildDecodeChain(GstCaps* chosen) {
    const mp::ElementPtr filter = mp::adopt(gst_element_factory_make("capsfilter", nullptr));
    const mp::ElementPtr decoder = mp::adopt(gst_element_factory_make("decodebin", nullptr));
    const mp::ElementPtr converter = mp::adopt(gst_element_factory_make("videoconvert", nullptr));
    renderer_ = std::make_unique<CNEWVideoStreamRender>(tickName("3G_Render_Filter").c_str());
    if (!filter || !decoder || !converter || !renderer_->valid()) {
        return false;
    }
    if (chosen != nullptr) {
        g_object_set(filter.get(), "caps", chosen, nullptr);
    }
    // Samples from the renderer come back to SampleCallBack on the streaming thread.
    renderer_->SetCallBack(this);
    // The pipeline holds the chain; the converter stays known for the decoder's late pad.
    converter_ = converter.get();
    gst_bin_add_many(GST_BIN(pipeline_.get()), filter.get(), decoder.get(), converter_,
                     renderer_->element(), nullptr);
    // Connected before any state change, so the decoder cannot add its pad unseen.
    g_signal_connect(decoder.get(), "pad-added", G_CALLBACK(&CWebcamCap::onPadAdded), this);
    if (!gst_element_link_many(source_.get(), filter.get(), decoder.get(), nullptr) ||
        !gst_element_link(converter_, renderer_->element())) {
        debugOutput("CWebcamCap->Init: linking the capture graph failed\n");
        return false;
    }
    return true;
}

// Runs on a streaming thread. Only the first decoded pad is linked; any later pad finds the
// converter's sink already linked and stays unlinked.
void CWebcamCap::onPadAdded(GstElement*, GstPad* pad, gpointer self) {
    auto* cap = static_cast<CWebcamCap*>(self);
    const mp::PadPtr sinkPad = mp::adopt(gst_element_get_static_pad(cap->converter_, "sink"));
    if (sinkPad && !gst_pad_is_linked(sinkPad.get()) &&
        gst_pad_link(pad, sinkPad.get()) != GST_PAD_LINK_OK) {
        debugOutput("CWebcamCap: the decoded stream cannot reach the renderer\n");
    }
}

GstBusSyncReply CWebcamCap::onBusMessage(GstBus*, GstMessage* message, gpointer self) {
    // Nobody pops this bus: an error is logged and reported to the receiver here, on the thread
    // that posts it, and every message is dropped.
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) {
        return GST_BUS_DROP;
    }
    // The error text is parsed only when it will be logged.
    if (debugOutputEnabled()) {
        debugOutput("CWebcamCap: capture stopped: %s\n", mp::parseError(message).text());
    }
    auto* cap = static_cast<CWebcamCap*>(self);
    ISimplyCallBack* receiver = cap->receiver_.load();
    // exchange lets only the first error of a run notify, even when two streaming threads post at
    // once.
    if (receiver != nullptr && !cap->errorReported_.exchange(true)) {
        receiver->OnSimplyCallBack(CB_TYPE_CAPTURE_ERROR, nullptr, captureErrorCause(message));
    }
    return GST_BUS_DROP;
}

// Clearing the flag lets this run report its own first error. The state change can finish
// asynchronously, and its result is not checked here.
void CWebcamCap::Run() {
    if (pipeline_) {
        errorReported_ = false;
        gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    }
}

void CWebcamCap::Stop() {
    // Leaving the streaming states joins the streaming thread, so no frame callback runs after.
    if (pipeline_) {
        gst_element_set_state(pipeline_.get(), GST_STATE_READY);
    }
}

void CWebcamCap::Release() {
    if (pipeline_) {
        // Stopped first: the streaming thread must be gone before the converter is freed.
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        const mp::BusPtr bus = mp::adopt(gst_element_get_bus(pipeline_.get()));
        // Without a sync handler, a message posted late can no longer reach this object after it
        // is freed.
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    }
    source_.reset();
    pipeline_.reset();
    renderer_.reset();
    converter_ = nullptr;
    device_.reset();
    // The converter and selector are dropped, so the next run builds them again from its first
    // sample's type.
    frameConverter_.reset();
    fpsSelector_.reset();
}

// Runs on the streaming thread for every rendered sample. Samples are dropped while no receiver is
// set or when CheckMediaType refuses their type.
void CWebcamCap::SampleCallBack(const unsigned char* data, long length,
                                const VideoMediaType* type) {
    ISimplyCallBack* receiver = receiver_.load();
    if (data == nullptr || type == nullptr || receiver == nullptr || length <= 0) {
        return;
    }
    if (!CNEWVideoStreamRender::CheckMediaType(*type)) {
        return;
    }
    if (!frameConverter_) {
        frameConverter_ = std::make_unique<FrameConverter>();
        // A negative height marks bottom-up rows: sizes go in as absolute values and the sign
        // becomes the flip flag. For example, RGB24 640x-480 with an output of 320x240 gives a
        // source of {640, 480, 3, stride}, an output of {320, 240, 4, 0} and flip true.
        FrameDescriptor source{type->width, std::abs(type->height),
                               type->subtype == VideoSubtype::RGB24 ? 3 : 4, type->stride};
        FrameDescriptor output{std::abs(outWidth_), std::abs(outHeight_), 4, 0};
        if (!frameConverter_->Setup(source, output, type->height < 0)) {
            // A failed setup is dropped, so the next sample tries again.
            frameConverter_.reset();
            return;
        }
    }
    if (!fpsSelector_) {
        fpsSelector_ = std::make_unique<FpsSelector>(15);
    }
    fpsSelector_->Push(const_cast<unsigned char*>(data), length);
    // A sample that leaves the selector's output null is not delivered.
    if (fpsSelector_->output == nullptr) {
        return;
    }
    // Straight into the receiver's own frame where it lends one: no copy of the picture after.
    IFrameTarget* target = target_.load();
    const long bytes = frameConverter_->OutputBytes();
    // With no target, or a null loan, the copy path below is used. FrameFilled is told whether
    // ConvertInto succeeded, so the lent frame is always handed back.
    if (unsigned char* lent = target != nullptr ? target->BorrowFrame(bytes) : nullptr) {
        target->FrameFilled(lent, bytes,
                            frameConverter_->ConvertInto(data, length, lent, bytes) == 0);
        return;
    }
    unsigned char* frame = nullptr;
    long frameLength = 0;
    if (frameConverter_->Convert(data, length, &frame, &frameLength) == 0) {
        receiver->OnSimplyCallBack(CB_TYPE_FRAME, frame, frameLength);
    }
}
