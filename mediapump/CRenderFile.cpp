/*
 * Opens one media file into a GStreamer pipeline and plays its picture through a
 * CNullVideoRenderer and its sound through a volume-controlled audio chain. Open first tries
 * engine_'s description-based render. When that fails, it clears the attempt and falls back to a
 * uridecodebin whose pad-added callback links video and audio on streaming threads, and Preroll
 * waits on the bus for either path to finish. Afterwards WatchEvents turns end of stream, playback
 * errors and picture-size messages into receiver callbacks on the chosen GLib context. linkLock_
 * guards the linked elements and the volume state shared between those streaming threads and the
 * caller; times are in units of 100 nanoseconds.
 */
#include "CRenderFile.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <utility>

#include "DebugOutput.h"
#include "GstDevices.h"
#include "ISimplyCallBack.h"
#include "PictureBounds.h"
#include "TickCount.h"
#include "WideString.h"
#include "filters/CNullVideoRenderer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Generous: a loaded machine may take long to open and decode the first pictures.
constexpr auto kPrerollTimeout = std::chrono::seconds(20);
// How long a prerolled pipeline may still wait for the last stream to be announced.
constexpr auto kStreamsGrace = std::chrono::seconds(2);
// How often a waiting preroll looks whether it was abandoned.
constexpr auto kAbandonPoll = std::chrono::milliseconds(20);

// Bits of capabilities_, set by ProbeCapabilities; Seek needs the first and Duration the second.
constexpr uint32_t kCanSeekAbsolute = 0x1;
constexpr uint32_t kCanGetDuration = 0x20;
// What duration_ becomes when the duration query succeeds but gives no positive length, so
// duration_ is non-zero and the query is not repeated.
constexpr int64_t kUnknownDuration = 4294967295LL;

// Why a file could not be opened: the platform's code for it, which the preroll reports, and
// the library's own code that Open returns for it.
struct OpenFailure {
    HRESULT platform;
    HRESULT library;
    const char* message;
};

constexpr OpenFailure kCannotRender{HRESULT(0x80040241u), HRESULT(0x80230006u),
                                    "no element can play a stream of the file"};
constexpr OpenFailure kCannotConnect{HRESULT(0x80040240u), HRESULT(0x80230008u),
                                     "the streams of the file cannot be connected"};
constexpr OpenFailure kInvalidFormat{HRESULT(0x8004022Fu), HRESULT(0x80230007u),
                                     "the file format is invalid"};
constexpr OpenFailure kUnsupportedStream{HRESULT(0x80040265u), HRESULT(0x80230009u),
                                         "a stream of the file is of an unsupported type"};
constexpr OpenFailure kSourceNotLoaded{HRESULT(0x80040242u), HRESULT(0x80230004u),
                                       "the file cannot be loaded"};
// No GStreamer error stands for the last two; they keep their place so that every code a caller
// may meet has its name.
constexpr OpenFailure kPlatformOpenFailure{HRESULT(0x80040257u), HRESULT(0x80230005u),
                                           "the platform could not open the file"};
constexpr OpenFailure kPlatformPlayFailure{HRESULT(0x80040258u), HRESULT(0x80230003u),
                                           "the platform could not play the file"};

// mapFailure searches these in order; every platform code here is distinct, so the first match is
// the only one.
constexpr OpenFailure kOpenFailures[] = {
    kCannotRender,    kCannotConnect,       kInvalidFormat,      kUnsupportedStream,
    kSourceNotLoaded, kPlatformOpenFailure, kPlatformPlayFailure};

// The platform code an error stands for; E_FAIL for anything the table does not name.
HRESULT platformCode(const GError* error) {
    // Resource errors count as a source that cannot load, and a missing plugin as nothing that can
    // render. Among stream errors, a missing codec is an unsupported stream, a format error a
    // failed connection, and any other an invalid format.
    if (error == nullptr) {
        return E_FAIL;
    }
    if (error->domain == GST_RESOURCE_ERROR) {
        return kSourceNotLoaded.platform;
    }
    if (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN) {
        return kCannotRender.platform;
    }
    if (error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
            case GST_STREAM_ERROR_CODEC_NOT_FOUND:
                return kUnsupportedStream.platform;
            case GST_STREAM_ERROR_FORMAT:
                return kCannotConnect.platform;
            default:
                return kInvalidFormat.platform;
        }
    }
    return E_FAIL;
}

// The library's code for a platform code; E_FAIL for one the table does not name.
HRESULT mapFailure(HRESULT platform) {
    // Preroll's own E_FAIL for a timeout or an abandoned open is not in the table, so it comes
    // back unchanged as E_FAIL.
    for (const OpenFailure& failure : kOpenFailures) {
        if (failure.platform == platform) {
            debugOutput("CRenderFile: %s\n", failure.message);
            return failure.library;
        }
    }
    return E_FAIL;
}

// Compares the element's factory name with fakesink; an element without a factory counts as a real
// sink.
bool isFakeSink(GstElement* element) {
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory != nullptr &&
           g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "fakesink") == 0;
}

}  // namespace

CRenderFile::CRenderFile() = default;

CRenderFile::~CRenderFile() {
    Free();
    if (eventContext_ != nullptr) {
        g_main_context_unref(eventContext_);
    }
}

bool CRenderFile::hasAudioOutput() {
    static std::once_flag once;
    static bool available = false;
    // Runs once per process: every later call, from any thread, returns the first answer, and a
    // GStreamer that fails to start leaves the answer false for good.
    std::call_once(once, [] {
        if (!ensureGstreamer()) {
            return;
        }
        // autoaudiosink tries every audio sink on its way to READY and settles on a fake sink
        // when none opens: only a real child means there is somewhere to play sound.
        const mp::ElementPtr probe = mp::adopt(gst_element_factory_make("autoaudiosink", nullptr));
        if (!probe) {
            return;
        }
        if (gst_element_set_state(probe.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
            GstIterator* children = gst_bin_iterate_elements(GST_BIN(probe.get()));
            GValue item = G_VALUE_INIT;
            while (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
                if (!isFakeSink(GST_ELEMENT(g_value_get_object(&item)))) {
                    available = true;
                }
                g_value_reset(&item);
            }
            g_value_unset(&item);
            gst_iterator_free(children);
        }
        // The probe returns to NULL before its reference is released, whichever way the READY
        // attempt went.
        gst_element_set_state(probe.get(), GST_STATE_NULL);
        debugOutput("CRenderFile: %s\n",
                    available ? "sound goes to the audio output"
                              : "no audio output, sound goes to a clock-synced fake sink");
    });
    return available;
}

HRESULT CRenderFile::Init(ISimplyCallBack* receiver, int code, const wchar_t* path, int,
                          int boxWidth, int boxHeight) {
    const HRESULT hr = Open(receiver, code, path, boxWidth, boxHeight);
    // Only a successful open gets a bus watch, so a failed one sends the receiver no notices.
    if (hr >= 0) {
        WatchEvents();
    }
    return hr;
}

HRESULT CRenderFile::Open(ISimplyCallBack* receiver, int code, const wchar_t* path, int boxWidth,
                          int boxHeight) {
    // The arguments are stored before Free, which does not touch them, so a reopen keeps its
    // receiver and box even when building fails.
    boxWidth_ = boxWidth;
    boxHeight_ = boxHeight;
    receiver_ = receiver;
    code_ = code;
    path_ = path != nullptr ? path : L"";
    Free();
    if (!ensureGstreamer()) {
        return MP_E_GRAPH;
    }
    // Makes the once-per-process sink probe run here on the opening thread rather than first
    // inside LinkAudio on a streaming thread, under linkLock_.
    hasAudioOutput();
    const HRESULT built = BuildGraph();
    if (built < 0) {
        Free();
        return built;
    }
    const HRESULT hr = PrepareMedia(path_.c_str());
    // Duration, Position and Seek treat a prepared file with no known length specially, so this
    // flag records whether preparing succeeded.
    prepared_ = hr >= 0;
    return hr;
}

HRESULT CRenderFile::BuildGraph() {
    // A new renderer for every open; its callback gets the receiver, code and box size that Open
    // stored.
    renderer_ = std::make_unique<CNullVideoRenderer>("_Video Renderer");
    if (!renderer_->valid()) {
        return MP_E_GRAPH;
    }
    renderer_->SetCallBack(receiver_, code_, boxWidth_, boxHeight_);
    char name[48];
    // The tick count gives each open's pipeline a name that differs from the last one's whenever
    // the count has moved.
    std::snprintf(name, sizeof name, "mediapump-file-%u", tickCount());
    pipeline_ = mp::adopt(gst_pipeline_new(name));
    return pipeline_ ? S_OK : MP_E_GRAPH;
}

void CRenderFile::RemoveOutputs() {
    // Taken because pad-added callbacks on streaming threads append to outputs_ and set volume_
    // and videoLinked_.
    std::lock_guard lock(linkLock_);
    for (const mp::ElementPtr& e : outputs_) {
        mp::removeFromBin(pipeline_.get(), e.get());
    }
    outputs_.clear();
    // The renderer's element leaves the bin but stays owned by renderer_; clearing volume_ makes
    // hasAudio false and lets LinkAudio build a new chain.
    if (renderer_) {
        mp::removeFromBin(pipeline_.get(), renderer_->element());
    }
    volume_.reset();
    videoLinked_ = false;
}

HRESULT CRenderFile::PrepareMedia(const wchar_t* path) {
    if (!pipeline_) {
        return MP_E_NO_GRAPH;
    }
    debugOutput("Render file , begin preparemedia\n");
    // manual_ records which path opened the file: true only when the description-based render and
    // its preroll both worked.
    manual_ = RenderByDescriptions(path) >= 0;
    if (!manual_) {
        debugOutput("manu render file failed, please check:%s\n", toUtf8(path).c_str());
        // An abandoned open stops here rather than trying the decoder as well.
        if (abandoned_) {
            return E_FAIL;
        }
        ClearFailedRender();
        const HRESULT hr = RenderByDecoder(path);
        if (hr < 0) {
            return hr;
        }
    }
    debugOutput("render file , begin modify gragh\n");
    {
        std::lock_guard lock(linkLock_);
        // Read under the lock because LinkVideo sets videoLinked_ from a streaming thread.
        noVideo_ = !videoLinked_;
    }
    ProbeCapabilities();
    debugOutput("Render file , end preparemedia\n");
    return S_OK;
}

HRESULT CRenderFile::RenderByDescriptions(const wchar_t* path) {
    HRESULT hr = engine_.Render(pipeline_.get(), path, this);
    // Success needs three things in order: the render itself, a preroll that ends without error,
    // and engine_ reporting Complete.
    if (hr >= 0) {
        hr = Preroll();
        if (hr >= 0 && !engine_.Complete()) {
            hr = E_FAIL;
        }
    }
    return hr;
}

void CRenderFile::ClearFailedRender() {
    // The pipeline goes to NULL first, so no streaming thread is still linking pads while the
    // outputs are removed.
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    engine_.Reset();
    RemoveOutputs();
    // The failed attempt's messages must not count for the next preroll.
    const mp::BusPtr bus = mp::adopt(gst_element_get_bus(pipeline_.get()));
    gst_bus_set_flushing(bus.get(), TRUE);
    gst_bus_set_flushing(bus.get(), FALSE);
}

namespace {

// Stops the decoder from being plugged for a stream that claims a picture beyond the bounds.
gboolean refuseHugePictures(GstElement* decoder, GstPad*, GstCaps* caps, gpointer) {
    // An empty answer means the caps stay within the picture bounds and plugging goes on.
    const std::string beyond = mp::pictureBeyondBounds(caps);
    if (beyond.empty()) {
        return TRUE;
    }
    debugOutput("CRenderFile: %s\n", beyond.c_str());
    mp::refusePicture(decoder, beyond);
    return FALSE;
}

}  // namespace

HRESULT CRenderFile::RenderByDecoder(const wchar_t* path) {
    mp::ElementPtr decoder = mp::adopt(gst_element_factory_make("uridecodebin", nullptr));
    // The path becomes a file URI through its UTF-8 form; if either the element or the URI cannot
    // be made, the result is a plain E_FAIL.
    const mp::StringPtr uri = mp::adopt(gst_filename_to_uri(toUtf8(path).c_str(), nullptr));
    if (!decoder || !uri) {
        return E_FAIL;
    }
    g_object_set(decoder.get(), "uri", uri.get(), nullptr);
    // pad-added links each decoded stream as it appears, no-more-pads goes to postStreamsKnown,
    // and autoplug-continue refuses oversized pictures before a decoder is plugged for them.
    g_signal_connect(decoder.get(), "pad-added", G_CALLBACK(&CRenderFile::onDecodedPad), this);
    g_signal_connect(decoder.get(), "no-more-pads", G_CALLBACK(&postStreamsKnown), nullptr);
    g_signal_connect(decoder.get(), "autoplug-continue", G_CALLBACK(&refuseHugePictures), nullptr);
    gst_bin_add(GST_BIN(pipeline_.get()), decoder.get());
    decoder.reset();  // the pipeline holds it now
    const HRESULT hr = Preroll();
    // A failure is translated from the platform code to the library code through kOpenFailures.
    return hr < 0 ? mapFailure(hr) : hr;
}

void CRenderFile::ProbeCapabilities() {
    // A seekable pipeline gets both bits; one that only answers the duration query gets just
    // kCanGetDuration.
    capabilities_ = 0;
    const mp::QueryPtr seeking = mp::adopt(gst_query_new_seeking(GST_FORMAT_TIME));
    if (gst_element_query(pipeline_.get(), seeking.get())) {
        gboolean seekable = FALSE;
        gst_query_parse_seeking(seeking.get(), nullptr, &seekable, nullptr, nullptr);
        if (seekable) {
            capabilities_ |= kCanSeekAbsolute | kCanGetDuration;
        }
    }
    gint64 length = 0;
    if (gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &length)) {
        capabilities_ |= kCanGetDuration;
    }
}

// Sets the pipeline to PAUSED and pops bus messages until it has both prerolled and seen the
// streams-known message. Waits are 20 ms slices so that abandoned_ is noticed quickly. Once
// prerolled, the deadline shrinks to 2 s ahead: a pipeline prerolled at 3 s has its deadline cut
// from 20 s to 5 s, and if no streams message comes by then the result is still S_OK. Without a
// preroll by 20 s the result is E_FAIL.
HRESULT CRenderFile::Preroll() {
    const GstStateChangeReturn change = gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
    const mp::BusPtr bus = mp::adopt(gst_element_get_bus(pipeline_.get()));
    // An immediate success, or a live source that cannot preroll, sends no ASYNC_DONE, so either
    // counts as prerolled at once.
    bool asyncDone = change == GST_STATE_CHANGE_SUCCESS || change == GST_STATE_CHANGE_NO_PREROLL;
    bool streamsKnown = false;
    HRESULT hr = S_OK;
    const auto start = Clock::now();
    auto deadline = start + kPrerollTimeout;
    const auto types =
        GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_APPLICATION);
    while (!(asyncDone && streamsKnown)) {
        const auto now = Clock::now();
        if (abandoned_) {
            hr = E_FAIL;
            break;
        }
        if (now >= deadline) {
            hr = asyncDone ? S_OK : E_FAIL;
            if (!asyncDone) {
                debugOutput("CRenderFile: the file did not open in time\n");
            }
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::min<Clock::duration>(deadline - now, kAbandonPoll));
        const mp::MessagePtr message =
            mp::adopt(gst_bus_timed_pop_filtered(bus.get(), GstClockTime(left.count()), types));
        if (!message) {
            continue;
        }
        switch (GST_MESSAGE_TYPE(message.get())) {
            case GST_MESSAGE_ERROR: {
                const mp::MessageError error = mp::parseError(message.get());
                debugOutput("CRenderFile: %s (%s)\n", error.text(), error.debug());
                // The first error ends the wait with its platform code, which may be E_FAIL.
                hr = platformCode(error.error.get());
                break;
            }
            case GST_MESSAGE_ASYNC_DONE:
                // Only the pipeline's own ASYNC_DONE counts, and only the first one moves the
                // deadline.
                if (GST_MESSAGE_SRC(message.get()) == GST_OBJECT(pipeline_.get()) && !asyncDone) {
                    asyncDone = true;
                    deadline = std::min(deadline, Clock::now() + kStreamsGrace);
                }
                break;
            case GST_MESSAGE_APPLICATION:
                if (gst_message_has_name(message.get(), kStreamsKnownMessage)) {
                    streamsKnown = true;
                }
                break;
            default:
                break;
        }
        if (hr < 0) {
            break;
        }
    }
    // A refused state change still fails when no error message arrived to say so.
    if (change == GST_STATE_CHANGE_FAILURE && hr >= 0) {
        hr = E_FAIL;
    }
    return hr;
}

// Runs on a streaming thread and is decided by the media type of the first caps structure. Caps
// that are missing, empty or ANY match neither prefix, so such a pad stays unlinked.
void CRenderFile::onDecodedPad(GstElement*, GstPad* pad, gpointer self) {
    auto* file = static_cast<CRenderFile*>(self);
    const mp::CapsPtr caps = mp::padCaps(pad);
    const char* name = caps && !gst_caps_is_empty(caps.get()) && !gst_caps_is_any(caps.get())
                           ? gst_structure_get_name(gst_caps_get_structure(caps.get(), 0))
                           : "";
    if (g_str_has_prefix(name, "video/")) {
        file->LinkVideo(pad);
    } else if (g_str_has_prefix(name, "audio/")) {
        file->LinkAudio(pad);
    }
}

bool CRenderFile::LinkVideo(GstPad* decoded) {
    std::lock_guard lock(linkLock_);
    // Only the first video stream is linked; later ones find videoLinked_ already set.
    if (videoLinked_ || !renderer_ || !pipeline_) {
        return false;
    }
    GstElement* sink = renderer_->element();
    gst_object_set_name(GST_OBJECT(sink), "NullVideoRenderer");
    if (!gst_bin_add(GST_BIN(pipeline_.get()), sink)) {
        debugOutput("add filter failed!!\n");
        return false;
    }
    const mp::PadPtr sinkPad = mp::adopt(gst_element_get_static_pad(sink, "sink"));
    // Straight in when the decoder already settled on a format the renderer takes; otherwise
    // through a converter, which passes accepted formats through untouched.
    const mp::CapsPtr current = mp::adopt(gst_pad_get_current_caps(decoded));
    const mp::CapsPtr accepted = mp::adopt(CNullVideoRenderer::AcceptedCaps());
    const bool direct = current && gst_caps_is_fixed(current.get()) &&
                        gst_caps_can_intersect(current.get(), accepted.get());
    bool linked = false;
    // The sink catches up with the pipeline's state before any pad feeds it.
    gst_element_sync_state_with_parent(sink);
    if (direct) {
        linked = gst_pad_link(decoded, sinkPad.get()) == GST_PAD_LINK_OK;
    }
    if (!linked) {
        mp::ElementPtr convert = mp::adopt(gst_element_factory_make("videoconvert", nullptr));
        if (convert && gst_bin_add(GST_BIN(pipeline_.get()), convert.get())) {
            const mp::PadPtr convertSink =
                mp::adopt(gst_element_get_static_pad(convert.get(), "sink"));
            linked = gst_element_link(convert.get(), sink) &&
                     gst_element_sync_state_with_parent(convert.get()) &&
                     gst_pad_link(decoded, convertSink.get()) == GST_PAD_LINK_OK;
            // Kept in outputs_ even when linking failed, so RemoveOutputs still takes it out of
            // the bin.
            outputs_.push_back(std::move(convert));
        }
    }
    // A failed link leaves videoLinked_ false, which PrepareMedia turns into noVideo_.
    videoLinked_ = linked;
    return linked;
}

bool CRenderFile::LinkAudio(GstPad* decoded) {
    std::lock_guard lock(linkLock_);
    // volume_ is set only after a full link, so the first audio stream that links wins and later
    // ones are ignored.
    if (volume_ || !pipeline_) {
        return false;
    }
    mp::ElementPtr made[] = {
        mp::adopt(gst_element_factory_make("audioconvert", nullptr)),
        mp::adopt(gst_element_factory_make("audioresample", nullptr)),
        mp::adopt(gst_element_factory_make("volume", nullptr)),
        mp::adopt(hasAudioOutput() ? gst_element_factory_make("autoaudiosink", nullptr)
                                   : gst_element_factory_make("fakesink", nullptr))};
    GstElement* chain[std::size(made)];
    for (size_t i = 0; i < std::size(made); ++i) {
        // An element that cannot be made ends the call here, before anything joins the pipeline;
        // the smart pointers release those already made.
        if (!made[i]) {
            return false;
        }
        chain[i] = made[i].get();
    }
    GstElement* convert = chain[0];
    GstElement* volume = chain[2];
    GstElement* sink = chain[3];
    if (!hasAudioOutput()) {
        // With sync on, the fake sink takes buffers at the clock's pace, so a file played without
        // a sound device still runs at normal speed.
        g_object_set(sink, "sync", TRUE, nullptr);
    }
    for (mp::ElementPtr& e : made) {
        gst_bin_add(GST_BIN(pipeline_.get()), e.get());
        outputs_.push_back(std::move(e));
    }
    bool linked = gst_element_link_many(convert, chain[1], volume, sink, nullptr);
    // States are synced from the sink back to the converter, so each element is ready before the
    // one upstream of it can push data.
    for (int i = 3; i >= 0 && linked; --i) {
        linked = gst_element_sync_state_with_parent(chain[i]);
    }
    const mp::PadPtr convertSink = mp::adopt(gst_element_get_static_pad(convert, "sink"));
    linked = linked && gst_pad_link(decoded, convertSink.get()) == GST_PAD_LINK_OK;
    if (linked) {
        volume_ = mp::ref(volume);
        // A new chain starts at full level, which is 0 in hundredths of a decibel.
        volumeLevel_ = 0;
    }
    return linked;
}

void CRenderFile::WatchEvents(GMainContext* context) {
    // One watch per pipeline. Free destroys it, so each successful open needs a call of its own.
    if (!pipeline_ || busWatch_ != nullptr) {
        return;
    }
    // The context is chosen at the first call and kept across reopens until the destructor: the
    // one given, or else the calling thread's default.
    if (eventContext_ == nullptr) {
        eventContext_ =
            context != nullptr ? g_main_context_ref(context) : g_main_context_ref_thread_default();
    }
    busWatch_ = gst_bus_create_watch(mp::adopt(gst_element_get_bus(pipeline_.get())).get());
    g_source_set_callback(busWatch_, G_SOURCE_FUNC(&CRenderFile::onBusMessage), this, nullptr);
    g_source_attach(busWatch_, eventContext_);
}

bool CRenderFile::Run() {
    if (!pipeline_) {
        return false;
    }
    running_ =
        gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    return running_;
}

bool CRenderFile::Pause() {
    if (!pipeline_) {
        return false;
    }
    if (!running_) {
        // Opened, prerolled and never run: its picture went by before anyone listened, so a
        // flushing seek to where it stands prerolls it once more.
        running_ = true;
        gint64 at = 0;
        gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &at);
        gst_element_seek_simple(pipeline_.get(), GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                at > 0 ? at : 0);
        // Returns true whether or not the seek was accepted.
        return true;
    }
    return gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

void CRenderFile::Stop() {
    // Straight to the stopped state: pausing would only preroll one more picture.
    if (pipeline_) {
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    }
    running_ = false;
}

void CRenderFile::Free() {
    // The watch goes before the pipeline, so no bus message is dispatched against a pipeline being
    // torn down.
    if (busWatch_ != nullptr) {
        g_source_destroy(busWatch_);
        g_source_unref(busWatch_);
        busWatch_ = nullptr;
    }
    if (pipeline_) {
        // Leaving the streaming states joins every streaming thread: no frame arrives after.
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        // engine_ and the outputs are cleared only after NULL has stopped the streaming threads
        // that link them.
        engine_.Reset();
        RemoveOutputs();
        pipeline_.reset();
    }
    // The renderer goes after the pipeline that held its element.
    renderer_.reset();
    running_ = false;
    noVideo_ = false;
    prepared_ = false;
    manual_ = false;
    duration_ = 0;
    capabilities_ = 0;
    volumeLevel_ = 0;
}

gboolean CRenderFile::onBusMessage(GstBus*, GstMessage* message, gpointer self) {
    // Dispatched on eventContext_'s thread; the receiver is read once, before any callback can
    // change this object.
    auto* file = static_cast<CRenderFile*>(self);
    ISimplyCallBack* receiver = file->receiver_;
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            if (receiver != nullptr) {
                receiver->OnSimplyCallBack(CB_TYPE_PLAY_END, nullptr, 0);
            }
            break;
        case GST_MESSAGE_ERROR: {
            debugOutput("CRenderFile: playback failed: %s\n", mp::parseError(message).text());
            if (receiver != nullptr) {
                receiver->OnSimplyCallBack(kRenderErrorNotice, nullptr, 0);
            }
            break;
        }
        case GST_MESSAGE_ELEMENT: {
            const GstStructure* s = gst_message_get_structure(message);
            int width = 0;
            int height = 0;
            if (s != nullptr && gst_structure_has_name(s, "mediapump-video-size") &&
                gst_structure_get_int(s, "width", &width) &&
                gst_structure_get_int(s, "height", &height) && receiver != nullptr) {
                // Width goes in the low 16 bits and height in the next 16 bits of the pointer
                // value, with size 0: 1280 x 720 arrives as 0x02D00500.
                const uintptr_t packed = uintptr_t(width & 0xFFFF) | uintptr_t(height & 0xFFFF)
                                                                         << 16;
                receiver->OnSimplyCallBack(CB_TYPE_VIDEO_SIZE,
                                           reinterpret_cast<unsigned char*>(packed), 0);
            }
            break;
        }
        default:
            break;
    }
    // The receiver may have closed this pipeline, which destroyed the watch being dispatched.
    GSource* current = g_main_current_source();
    return current != nullptr && g_source_is_destroyed(current) ? G_SOURCE_REMOVE
                                                                : G_SOURCE_CONTINUE;
}

// Lengths are in 100-nanosecond units, ns / 100. The first call with kCanGetDuration asks the
// pipeline and caches any answer, so 90 s becomes 900000000. A prepared file whose length is still
// unknown reports 100, paired with Position's 1, so callers still see a length.
bool CRenderFile::Duration(int64_t* units) {
    if (!pipeline_) {
        return false;
    }
    if (duration_ == 0 && (capabilities_ & kCanGetDuration) != 0) {
        gint64 ns = 0;
        if (gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &ns)) {
            duration_ = ns > 0 ? ns / 100 : kUnknownDuration;
        }
    }
    if (duration_ == 0) {
        if (!prepared_) {
            return false;
        }
        *units = 100;
        return true;
    }
    *units = duration_;
    return true;
}

bool CRenderFile::Position(int64_t* units) {
    if (!pipeline_) {
        return false;
    }
    if (duration_ == 0) {
        if (!prepared_) {
            return false;
        }
        *units = 1;
        return true;
    }
    // A failed query, or a position not past zero, reads as 0.
    gint64 ns = 0;
    *units =
        gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &ns) && ns > 0 ? ns / 100 : 0;
    return true;
}

// duration_ is filled only by Duration, so on a prepared file Seek does nothing until Duration has
// found a length.
bool CRenderFile::Seek(uint64_t units) {
    if (!pipeline_) {
        return false;
    }
    // Until the duration is known the position stays where it is.
    if (duration_ == 0 && prepared_) {
        return true;
    }
    if ((capabilities_ & kCanSeekAbsolute) == 0) {
        return false;
    }
    // Each unit is 100 ns, so 50000000 seeks to 5 s; the flush drops queued data, and the seek
    // lands on a key frame.
    return gst_element_seek_simple(pipeline_.get(), GST_FORMAT_TIME,
                                   GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                   gint64(units * 100));
}

bool CRenderFile::hasAudio() const {
    std::lock_guard lock(linkLock_);
    // True once an audio chain has linked; RemoveOutputs clears it.
    return volume_ != nullptr;
}

bool CRenderFile::GetVolume(int* volume) const {
    std::lock_guard lock(linkLock_);
    if (volume_ == nullptr || volume == nullptr) {
        return false;
    }
    *volume = volumeLevel_;
    return true;
}

bool CRenderFile::SetVolume(int volume) {
    std::lock_guard lock(linkLock_);
    if (volume_ == nullptr || volume < -10000 || volume > 0) {
        return false;
    }
    // Accepts -10000 to 0 hundredths of a decibel, as gain = 10^(volume / 2000): -2000 gives 0.1,
    // -600 about 0.5, and -10000 exact silence instead of 0.00001.
    const double gain = volume <= -10000 ? 0.0 : std::pow(10.0, double(volume) / 2000.0);
    g_object_set(volume_.get(), "volume", gain, nullptr);
    volumeLevel_ = volume;
    return true;
}
