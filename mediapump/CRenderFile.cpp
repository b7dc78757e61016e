#include "CRenderFile.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "DebugOutput.h"
#include "GstDevices.h"
#include "ISimplyCallBack.h"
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

constexpr uint32_t kCanSeekAbsolute = 0x1;
constexpr uint32_t kCanGetDuration = 0x20;
constexpr int64_t kUnknownDuration = 4294967295LL;

// The platform codes an error stands for, mapped later to the library's own codes.
HRESULT platformCode(const GError* error) {
    if (error == nullptr) {
        return E_FAIL;
    }
    if (error->domain == GST_RESOURCE_ERROR) {
        return HRESULT(0x80040242u);  // the source cannot be loaded
    }
    if (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN) {
        return HRESULT(0x80040241u);  // cannot render
    }
    if (error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
            case GST_STREAM_ERROR_CODEC_NOT_FOUND:
                return HRESULT(0x80040265u);  // unsupported stream
            case GST_STREAM_ERROR_FORMAT:
                return HRESULT(0x80040240u);  // cannot connect
            default:
                return HRESULT(0x8004022Fu);  // invalid file format
        }
    }
    return E_FAIL;
}

HRESULT mapFailure(HRESULT hr) {
    switch (uint32_t(hr)) {
        case 0x80040241u:
            return HRESULT(0x80230006u);
        case 0x80040240u:
            return HRESULT(0x80230008u);
        case 0x8004022Fu:
            return HRESULT(0x80230007u);
        case 0x80040265u:
            return HRESULT(0x80230009u);
        case 0x80040242u:
            return HRESULT(0x80230004u);
        case 0x80040257u:
            return HRESULT(0x80230005u);
        case 0x80040258u:
            return HRESULT(0x80230003u);
        default:
            return E_FAIL;
    }
}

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
    std::call_once(once, [] {
        if (!ensureGstreamer()) {
            return;
        }
        // autoaudiosink tries every audio sink on its way to READY and settles on a fake sink
        // when none opens: only a real child means there is somewhere to play sound.
        GstElement* probe = gst_element_factory_make("autoaudiosink", nullptr);
        if (probe == nullptr) {
            return;
        }
        gst_object_ref_sink(probe);
        if (gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
            GstIterator* children = gst_bin_iterate_elements(GST_BIN(probe));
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
        gst_element_set_state(probe, GST_STATE_NULL);
        gst_object_unref(probe);
        debugOutput("CRenderFile: %s\n",
                    available ? "sound goes to the audio output"
                              : "no audio output, sound goes to a clock-synced fake sink");
    });
    return available;
}

HRESULT CRenderFile::Init(ISimplyCallBack* receiver, int code, const wchar_t* path, int,
                          int boxWidth, int boxHeight) {
    const HRESULT hr = Open(receiver, code, path, boxWidth, boxHeight);
    if (hr >= 0) {
        WatchEvents();
    }
    return hr;
}

HRESULT CRenderFile::Open(ISimplyCallBack* receiver, int code, const wchar_t* path, int boxWidth,
                          int boxHeight) {
    boxWidth_ = boxWidth;
    boxHeight_ = boxHeight;
    receiver_ = receiver;
    code_ = code;
    path_ = path != nullptr ? path : L"";
    Free();
    if (!ensureGstreamer()) {
        return MP_E_GRAPH;
    }
    hasAudioOutput();
    const HRESULT built = BuildGraph();
    if (built < 0) {
        Free();
        return built;
    }
    const HRESULT hr = PrepareMedia(path_.c_str());
    prepared_ = hr >= 0;
    return hr;
}

HRESULT CRenderFile::BuildGraph() {
    renderer_ = std::make_unique<CNullVideoRenderer>("_Video Renderer");
    if (!renderer_->valid()) {
        return MP_E_GRAPH;
    }
    renderer_->SetCallBack(receiver_, code_, boxWidth_, boxHeight_);
    char name[48];
    std::snprintf(name, sizeof name, "mediapump-file-%u", tickCount());
    GstElement* pipeline = gst_pipeline_new(name);
    if (pipeline == nullptr) {
        return MP_E_GRAPH;
    }
    pipeline_ = GST_ELEMENT(gst_object_ref_sink(pipeline));
    return S_OK;
}

void CRenderFile::RemoveOutputs() {
    std::lock_guard lock(linkLock_);
    for (GstElement* e : outputs_) {
        if (GST_OBJECT_PARENT(e) == GST_OBJECT(pipeline_)) {
            gst_element_set_state(e, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(pipeline_), e);
        }
        gst_object_unref(e);
    }
    outputs_.clear();
    if (renderer_ && GST_OBJECT_PARENT(renderer_->element()) == GST_OBJECT(pipeline_)) {
        gst_element_set_state(renderer_->element(), GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline_), renderer_->element());
    }
    if (volume_ != nullptr) {
        gst_object_unref(volume_);
        volume_ = nullptr;
    }
    videoLinked_ = false;
}

HRESULT CRenderFile::PrepareMedia(const wchar_t* path) {
    if (pipeline_ == nullptr) {
        return MP_E_NO_GRAPH;
    }
    debugOutput("Render file , begin preparemedia\n");
    HRESULT hr = engine_.Render(pipeline_, path, this);
    if (hr >= 0) {
        hr = Preroll();
        if (hr >= 0 && !engine_.Complete()) {
            hr = E_FAIL;
        }
    }
    manual_ = hr >= 0;
    if (hr < 0) {
        debugOutput("manu render file failed, please check:%s\n", toUtf8(path).c_str());
        if (abandoned_) {
            return E_FAIL;
        }
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        engine_.Reset();
        RemoveOutputs();
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_flushing(bus, TRUE);
        gst_bus_set_flushing(bus, FALSE);
        gst_object_unref(bus);
        GstElement* decoder = gst_element_factory_make("uridecodebin", nullptr);
        gchar* uri = gst_filename_to_uri(toUtf8(path).c_str(), nullptr);
        if (decoder == nullptr || uri == nullptr) {
            if (decoder != nullptr) {
                gst_object_unref(gst_object_ref_sink(decoder));
            }
            g_free(uri);
            return E_FAIL;
        }
        g_object_set(decoder, "uri", uri, nullptr);
        g_free(uri);
        g_signal_connect(decoder, "pad-added", G_CALLBACK(&CRenderFile::onDecodedPad), this);
        g_signal_connect(decoder, "no-more-pads", G_CALLBACK(&CRenderFile::onNoMorePads), this);
        gst_bin_add(GST_BIN(pipeline_), decoder);
        hr = Preroll();
        if (hr < 0) {
            return mapFailure(hr);
        }
    }
    debugOutput("render file , begin modify gragh\n");
    {
        std::lock_guard lock(linkLock_);
        noVideo_ = !videoLinked_;
    }
    capabilities_ = 0;
    GstQuery* seeking = gst_query_new_seeking(GST_FORMAT_TIME);
    if (gst_element_query(pipeline_, seeking)) {
        gboolean seekable = FALSE;
        gst_query_parse_seeking(seeking, nullptr, &seekable, nullptr, nullptr);
        if (seekable) {
            capabilities_ |= kCanSeekAbsolute | kCanGetDuration;
        }
    }
    gst_query_unref(seeking);
    gint64 length = 0;
    if (gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &length)) {
        capabilities_ |= kCanGetDuration;
    }
    debugOutput("Render file , end preparemedia\n");
    return S_OK;
}

HRESULT CRenderFile::Preroll() {
    const GstStateChangeReturn change = gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    GstBus* bus = gst_element_get_bus(pipeline_);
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
        GstMessage* message = gst_bus_timed_pop_filtered(bus, GstClockTime(left.count()), types);
        if (message == nullptr) {
            continue;
        }
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ERROR: {
                GError* error = nullptr;
                gchar* detail = nullptr;
                gst_message_parse_error(message, &error, &detail);
                debugOutput("CRenderFile: %s (%s)\n", error != nullptr ? error->message : "",
                            detail != nullptr ? detail : "");
                hr = platformCode(error);
                g_clear_error(&error);
                g_free(detail);
                break;
            }
            case GST_MESSAGE_ASYNC_DONE:
                if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline_) && !asyncDone) {
                    asyncDone = true;
                    deadline = std::min(deadline, Clock::now() + kStreamsGrace);
                }
                break;
            case GST_MESSAGE_APPLICATION:
                if (gst_message_has_name(message, kStreamsKnownMessage)) {
                    streamsKnown = true;
                }
                break;
            default:
                break;
        }
        gst_message_unref(message);
        if (hr < 0) {
            break;
        }
    }
    gst_object_unref(bus);
    if (change == GST_STATE_CHANGE_FAILURE && hr >= 0) {
        hr = E_FAIL;
    }
    return hr;
}

void CRenderFile::onDecodedPad(GstElement*, GstPad* pad, gpointer self) {
    auto* file = static_cast<CRenderFile*>(self);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr) {
        caps = gst_pad_query_caps(pad, nullptr);
    }
    const char* name = caps != nullptr && !gst_caps_is_empty(caps) && !gst_caps_is_any(caps)
                           ? gst_structure_get_name(gst_caps_get_structure(caps, 0))
                           : "";
    if (g_str_has_prefix(name, "video/")) {
        file->LinkVideo(pad);
    } else if (g_str_has_prefix(name, "audio/")) {
        file->LinkAudio(pad);
    }
    if (caps != nullptr) {
        gst_caps_unref(caps);
    }
}

void CRenderFile::onNoMorePads(GstElement* decoder, gpointer) {
    gst_element_post_message(
        decoder, gst_message_new_application(GST_OBJECT(decoder),
                                             gst_structure_new_empty(kStreamsKnownMessage)));
}

bool CRenderFile::LinkVideo(GstPad* decoded) {
    std::lock_guard lock(linkLock_);
    if (videoLinked_ || !renderer_ || pipeline_ == nullptr) {
        return false;
    }
    GstElement* sink = renderer_->element();
    gst_object_set_name(GST_OBJECT(sink), "NullVideoRenderer");
    if (!gst_bin_add(GST_BIN(pipeline_), sink)) {
        debugOutput("add filter failed!!\n");
        return false;
    }
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    // Straight in when the decoder already settled on a format the renderer takes; otherwise
    // through a converter, which passes accepted formats through untouched.
    GstCaps* current = gst_pad_get_current_caps(decoded);
    GstCaps* accepted = CNullVideoRenderer::AcceptedCaps();
    const bool direct = current != nullptr && gst_caps_is_fixed(current) &&
                        gst_caps_can_intersect(current, accepted);
    gst_caps_unref(accepted);
    if (current != nullptr) {
        gst_caps_unref(current);
    }
    bool linked = false;
    gst_element_sync_state_with_parent(sink);
    if (direct) {
        linked = gst_pad_link(decoded, sinkPad) == GST_PAD_LINK_OK;
    }
    if (!linked) {
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        if (convert != nullptr && gst_bin_add(GST_BIN(pipeline_), convert)) {
            outputs_.push_back(GST_ELEMENT(gst_object_ref(convert)));
            GstPad* convertSink = gst_element_get_static_pad(convert, "sink");
            linked = gst_element_link(convert, sink) &&
                     gst_element_sync_state_with_parent(convert) &&
                     gst_pad_link(decoded, convertSink) == GST_PAD_LINK_OK;
            gst_object_unref(convertSink);
        }
    }
    gst_object_unref(sinkPad);
    videoLinked_ = linked;
    return linked;
}

bool CRenderFile::LinkAudio(GstPad* decoded) {
    std::lock_guard lock(linkLock_);
    if (volume_ != nullptr || pipeline_ == nullptr) {
        return false;
    }
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* volume = gst_element_factory_make("volume", nullptr);
    GstElement* sink = hasAudioOutput() ? gst_element_factory_make("autoaudiosink", nullptr)
                                        : gst_element_factory_make("fakesink", nullptr);
    GstElement* chain[] = {convert, resample, volume, sink};
    for (GstElement*& e : chain) {
        if (e == nullptr) {
            for (GstElement* other : chain) {
                if (other != nullptr) {
                    gst_object_unref(gst_object_ref_sink(other));
                }
            }
            return false;
        }
    }
    if (!hasAudioOutput()) {
        g_object_set(sink, "sync", TRUE, nullptr);
    }
    for (GstElement* e : chain) {
        gst_bin_add(GST_BIN(pipeline_), e);
        outputs_.push_back(GST_ELEMENT(gst_object_ref(e)));
    }
    bool linked = gst_element_link_many(convert, resample, volume, sink, nullptr);
    for (int i = 3; i >= 0 && linked; --i) {
        linked = gst_element_sync_state_with_parent(chain[i]);
    }
    GstPad* convertSink = gst_element_get_static_pad(convert, "sink");
    linked = linked && gst_pad_link(decoded, convertSink) == GST_PAD_LINK_OK;
    gst_object_unref(convertSink);
    if (linked) {
        volume_ = GST_ELEMENT(gst_object_ref(volume));
        volumeLevel_ = 0;
    }
    return linked;
}

void CRenderFile::WatchEvents(GMainContext* context) {
    if (pipeline_ == nullptr || busWatch_ != nullptr) {
        return;
    }
    if (eventContext_ == nullptr) {
        eventContext_ =
            context != nullptr ? g_main_context_ref(context) : g_main_context_ref_thread_default();
    }
    GstBus* bus = gst_element_get_bus(pipeline_);
    busWatch_ = gst_bus_create_watch(bus);
    gst_object_unref(bus);
    g_source_set_callback(busWatch_, G_SOURCE_FUNC(&CRenderFile::onBusMessage), this, nullptr);
    g_source_attach(busWatch_, eventContext_);
}

bool CRenderFile::Run() {
    if (pipeline_ == nullptr) {
        return false;
    }
    running_ = gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    return running_;
}

void CRenderFile::Stop() {
    // Straight to the stopped state: pausing would only preroll one more picture.
    if (pipeline_ != nullptr) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    }
    running_ = false;
}

void CRenderFile::Free() {
    if (busWatch_ != nullptr) {
        g_source_destroy(busWatch_);
        g_source_unref(busWatch_);
        busWatch_ = nullptr;
    }
    if (pipeline_ != nullptr) {
        // Leaving the streaming states joins every streaming thread: no frame arrives after.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        engine_.Reset();
        RemoveOutputs();
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
    }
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
    auto* file = static_cast<CRenderFile*>(self);
    ISimplyCallBack* receiver = file->receiver_;
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            if (receiver != nullptr) {
                receiver->OnSimplyCallBack(CB_TYPE_PLAY_END, nullptr, 0);
            }
            break;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            debugOutput("CRenderFile: playback failed: %s\n",
                        error != nullptr ? error->message : "");
            g_clear_error(&error);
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

bool CRenderFile::Duration(int64_t* units) {
    if (pipeline_ == nullptr) {
        return false;
    }
    if (duration_ == 0 && (capabilities_ & kCanGetDuration) != 0) {
        gint64 ns = 0;
        if (gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &ns)) {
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
    if (pipeline_ == nullptr) {
        return false;
    }
    if (duration_ == 0) {
        if (!prepared_) {
            return false;
        }
        *units = 1;
        return true;
    }
    gint64 ns = 0;
    *units = gst_element_query_position(pipeline_, GST_FORMAT_TIME, &ns) && ns > 0 ? ns / 100 : 0;
    return true;
}

bool CRenderFile::Seek(uint64_t units) {
    if (pipeline_ == nullptr) {
        return false;
    }
    // Until the duration is known the position stays where it is.
    if (duration_ == 0 && prepared_) {
        return true;
    }
    if ((capabilities_ & kCanSeekAbsolute) == 0) {
        return false;
    }
    return gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                                   GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                   gint64(units * 100));
}

bool CRenderFile::hasAudio() const {
    std::lock_guard lock(linkLock_);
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
    const double gain = volume <= -10000 ? 0.0 : std::pow(10.0, double(volume) / 2000.0);
    g_object_set(volume_, "volume", gain, nullptr);
    volumeLevel_ = volume;
    return true;
}
