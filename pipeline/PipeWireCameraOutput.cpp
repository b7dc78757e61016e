#include "PipeWireCameraOutput.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "Canvas.h"
#include "DebugOutput.h"
#include "FrameConvert.h"

namespace {

// A lost or missing daemon is looked for again this often.
constexpr long RetryIntervalNs = 1000L * 1000 * 1000;

void initPipeWire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

struct Layout {
    std::uint32_t stride = 0;
    std::uint32_t size = 0;
};

Layout layoutOf(spa_video_format format) {
    switch (format) {
        case SPA_VIDEO_FORMAT_YUY2:
            return {Canvas::Width * 2, Canvas::Width * 2 * Canvas::Height};
        case SPA_VIDEO_FORMAT_I420:
            return {Canvas::Width, Canvas::Width * Canvas::Height * 3 / 2};
        case SPA_VIDEO_FORMAT_BGRx:
            return {Canvas::Stride, Canvas::Bytes};
        default:
            return {};
    }
}

void convertInto(spa_video_format format, const std::uint8_t* canvas, std::uint8_t* out) {
    switch (format) {
        case SPA_VIDEO_FORMAT_YUY2:
            convertBgraToYuy2(canvas, Canvas::Width, Canvas::Height, out);
            break;
        case SPA_VIDEO_FORMAT_I420:
            convertBgraToI420(canvas, Canvas::Width, Canvas::Height, out);
            break;
        case SPA_VIDEO_FORMAT_BGRx:
            flipBgraRows(canvas, Canvas::Width, Canvas::Height, out);
            break;
        default:
            break;
    }
}

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

struct PipeWireCameraOutput::Private {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    spa_source* wake = nullptr;
    spa_source* retry = nullptr;

    // Owned by PipeWire's thread (or by whoever holds the thread loop's lock).
    pw_core* core = nullptr;
    spa_hook coreListener{};
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    spa_video_format format = SPA_VIDEO_FORMAT_UNKNOWN;
    std::vector<std::uint8_t> working = std::vector<std::uint8_t>(Canvas::Bytes);
    std::uint64_t sequence = 0;
    bool toldAbsent = false;

    // The hand-over from the pump: the newest canvas not yet converted.
    std::mutex handOver;
    std::vector<std::uint8_t> pending = std::vector<std::uint8_t>(Canvas::Bytes);
    bool fresh = false;

    std::atomic<bool> connected{false};
    std::atomic<bool> streaming{false};
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> connections{0};

    pw_loop* pwLoop() const { return pw_thread_loop_get_loop(loop); }

    void connect();
    void disconnect();
    void retryLater();
    void lose(const char* why);
    void onFormat(const spa_pod* param);
    void sendFresh();

    static const pw_core_events& coreEvents();
    static const pw_stream_events& streamEvents();
    static void onWake(void* self, std::uint64_t);
    static void onRetry(void* self, std::uint64_t);
    static void onCoreError(void* self, std::uint32_t id, int seq, int res, const char* message);
    static void onStateChanged(void* self, pw_stream_state, pw_stream_state state,
                               const char* error);
    static void onParamChanged(void* self, std::uint32_t id, const spa_pod* param);
    static void onProcess(void* self);
};

const pw_core_events& PipeWireCameraOutput::Private::coreEvents() {
    static const pw_core_events events = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = onCoreError;
        return e;
    }();
    return events;
}

const pw_stream_events& PipeWireCameraOutput::Private::streamEvents() {
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = onStateChanged;
        e.param_changed = onParamChanged;
        e.process = onProcess;
        return e;
    }();
    return events;
}

void PipeWireCameraOutput::Private::connect() {
    core = pw_context_connect(context, nullptr, 0);
    if (core == nullptr) {
        if (!toldAbsent)
            debugOutput("PipeWireCameraOutput: no PipeWire daemon (%s); the camera waits for one",
                        std::strerror(errno));
        toldAbsent = true;
        retryLater();
        return;
    }
    pw_core_add_listener(core, &coreListener, &coreEvents(), this);

    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
        PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, NodeName, PW_KEY_NODE_DESCRIPTION,
        NodeDescription, PW_KEY_NODE_NICK, NodeDescription, nullptr);
    stream = pw_stream_new(core, NodeDescription, props);
    if (stream == nullptr) {
        lose("the stream cannot be made");
        return;
    }
    pw_stream_add_listener(stream, &streamListener, &streamEvents(), this);

    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_rectangle size = SPA_RECTANGLE(Canvas::Width, Canvas::Height);
    const spa_fraction rate = SPA_FRACTION(Fps, 1);
    // Browsers take YUY2 or I420, other clients often BGRx; the first is the preferred one.
    const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(4, SPA_VIDEO_FORMAT_YUY2, SPA_VIDEO_FORMAT_YUY2,
                               SPA_VIDEO_FORMAT_I420, SPA_VIDEO_FORMAT_BGRx),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_Fraction(&rate)))};
    const int result = pw_stream_connect(
        stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    if (result < 0) {
        lose(spa_strerror(result));
        return;
    }
    toldAbsent = false;
    connections.fetch_add(1);
    debugOutput("PipeWireCameraOutput: camera node \"%s\" offered", NodeName);
}

void PipeWireCameraOutput::Private::disconnect() {
    connected = false;
    streaming = false;
    format = SPA_VIDEO_FORMAT_UNKNOWN;
    if (stream != nullptr) {
        spa_hook_remove(&streamListener);
        pw_stream_destroy(stream);
        stream = nullptr;
    }
    if (core != nullptr) {
        spa_hook_remove(&coreListener);
        pw_core_disconnect(core);
        core = nullptr;
    }
}

void PipeWireCameraOutput::Private::retryLater() {
    timespec value{};
    value.tv_sec = RetryIntervalNs / 1000000000;
    value.tv_nsec = RetryIntervalNs % 1000000000;
    pw_loop_update_timer(pwLoop(), retry, &value, nullptr, false);
}

// The objects are left to the retry: they may not be destroyed inside their own callbacks.
void PipeWireCameraOutput::Private::lose(const char* why) {
    if (connected || core != nullptr)
        debugOutput("PipeWireCameraOutput: camera node lost (%s); reconnecting", why);
    connected = false;
    streaming = false;
    retryLater();
}

void PipeWireCameraOutput::Private::onFormat(const spa_pod* param) {
    format = SPA_VIDEO_FORMAT_UNKNOWN;
    if (param == nullptr)
        return;
    spa_video_info_raw info{};
    std::uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw ||
        spa_format_video_raw_parse(param, &info) < 0)
        return;
    const Layout layout = layoutOf(info.format);
    if (layout.size == 0 || info.size.width != Canvas::Width || info.size.height != Canvas::Height)
        return;
    format = info.format;

    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[2] = {
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_size, SPA_POD_Int(int(layout.size)), SPA_PARAM_BUFFERS_stride,
            SPA_POD_Int(int(layout.stride)), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)))),
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
            SPA_POD_Int(int(sizeof(spa_meta_header)))))};
    pw_stream_update_params(stream, params, 2);
}

// Converts the newest canvas into a free buffer; none free: the frame is dropped.
void PipeWireCameraOutput::Private::sendFresh() {
    {
        std::lock_guard lock(handOver);
        if (!fresh)
            return;
        pending.swap(working);
        fresh = false;
    }
    const Layout layout = layoutOf(format);
    if (stream == nullptr || layout.size == 0)
        return;
    pw_buffer* b = pw_stream_dequeue_buffer(stream);
    if (b == nullptr) {
        dropped.fetch_add(1);
        return;
    }
    spa_data& data = b->buffer->datas[0];
    if (data.data == nullptr || data.maxsize < layout.size) {
        data.chunk->size = 0;
        pw_stream_queue_buffer(stream, b);
        dropped.fetch_add(1);
        return;
    }
    convertInto(format, working.data(), static_cast<std::uint8_t*>(data.data));
    data.chunk->offset = 0;
    data.chunk->size = layout.size;
    data.chunk->stride = std::int32_t(layout.stride);
    if (auto* header = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(b->buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
        header->pts = monotonicNs();
        header->flags = 0;
        header->seq = sequence++;
        header->dts_offset = 0;
    }
    pw_stream_queue_buffer(stream, b);
    sent.fetch_add(1);
}

void PipeWireCameraOutput::Private::onWake(void* self, std::uint64_t) {
    auto* d = static_cast<Private*>(self);
    if (d->stream == nullptr || !d->streaming)
        return;
    // A driving node runs the graph at the pump's pace; otherwise the graph's driver asks.
    if (pw_stream_is_driving(d->stream))
        pw_stream_trigger_process(d->stream);
}

void PipeWireCameraOutput::Private::onRetry(void* self, std::uint64_t) {
    auto* d = static_cast<Private*>(self);
    d->disconnect();
    d->connect();
}

void PipeWireCameraOutput::Private::onCoreError(void* self, std::uint32_t id, int, int res,
                                                const char* message) {
    auto* d = static_cast<Private*>(self);
    debugOutput("PipeWireCameraOutput: error %d on object %u: %s", res, id,
                message != nullptr ? message : "");
    if (id == PW_ID_CORE && res == -EPIPE)
        d->lose("the daemon went away");
}

void PipeWireCameraOutput::Private::onStateChanged(void* self, pw_stream_state,
                                                   pw_stream_state state, const char* error) {
    auto* d = static_cast<Private*>(self);
    switch (state) {
        case PW_STREAM_STATE_PAUSED:
            d->connected = true;
            d->streaming = false;
            break;
        case PW_STREAM_STATE_STREAMING:
            d->connected = true;
            d->streaming = true;
            break;
        case PW_STREAM_STATE_ERROR:
            d->lose(error != nullptr ? error : "stream error");
            break;
        case PW_STREAM_STATE_UNCONNECTED:
            d->lose("stream unconnected");
            break;
        case PW_STREAM_STATE_CONNECTING:
            break;
    }
}

void PipeWireCameraOutput::Private::onParamChanged(void* self, std::uint32_t id,
                                                   const spa_pod* param) {
    if (id == SPA_PARAM_Format)
        static_cast<Private*>(self)->onFormat(param);
}

void PipeWireCameraOutput::Private::onProcess(void* self) {
    static_cast<Private*>(self)->sendFresh();
}

PipeWireCameraOutput::PipeWireCameraOutput() : d(std::make_unique<Private>()) {
    initPipeWire();
    d->loop = pw_thread_loop_new("ternbox-pipewire", nullptr);
    if (d->loop == nullptr) {
        debugOutput("PipeWireCameraOutput: no PipeWire thread (%s)", std::strerror(errno));
        return;
    }
    d->context = pw_context_new(d->pwLoop(), nullptr, 0);
    if (d->context == nullptr) {
        debugOutput("PipeWireCameraOutput: no PipeWire context (%s)", std::strerror(errno));
        pw_thread_loop_destroy(d->loop);
        d->loop = nullptr;
        return;
    }
    d->wake = pw_loop_add_event(d->pwLoop(), Private::onWake, d.get());
    d->retry = pw_loop_add_timer(d->pwLoop(), Private::onRetry, d.get());
    pw_thread_loop_lock(d->loop);
    d->connect();
    pw_thread_loop_unlock(d->loop);
    pw_thread_loop_start(d->loop);
}

PipeWireCameraOutput::~PipeWireCameraOutput() {
    if (d->loop == nullptr)
        return;
    pw_thread_loop_stop(d->loop);
    d->disconnect();
    pw_loop_destroy_source(d->pwLoop(), d->wake);
    pw_loop_destroy_source(d->pwLoop(), d->retry);
    pw_context_destroy(d->context);
    pw_thread_loop_destroy(d->loop);
}

void PipeWireCameraOutput::onFrame32(const std::uint8_t* data, int bytes, int width, int height) {
    if (d->loop == nullptr || !d->streaming || width != Canvas::Width || height != Canvas::Height ||
        !Canvas::holdsPicture(bytes))
        return;
    {
        std::unique_lock lock(d->handOver, std::try_to_lock);
        if (!lock.owns_lock()) {
            d->dropped.fetch_add(1);
            return;
        }
        if (d->fresh)
            d->dropped.fetch_add(1);
        std::memcpy(d->pending.data(), data, Canvas::Bytes);
        d->fresh = true;
    }
    pw_loop_signal_event(d->pwLoop(), d->wake);
}

bool PipeWireCameraOutput::isConnected() const {
    return d->connected;
}

bool PipeWireCameraOutput::isStreaming() const {
    return d->streaming;
}

PipeWireCameraOutput::Stats PipeWireCameraOutput::stats() const {
    return {d->sent.load(), d->dropped.load(), d->connections.load()};
}
