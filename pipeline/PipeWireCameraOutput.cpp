/*
 * Publishes the pump's frames as a PipeWire video source node, with all PipeWire work on a thread
 * loop of its own. onFrame, on the pump's thread, copies the picture in the negotiated layout into
 * a pending buffer under a mutex and signals the wake event. onWake, on PipeWire's thread,
 * triggers a process cycle when the stream drives the graph, and onProcess moves the pending
 * picture into a dequeued buffer. Negotiation in onParamChanged sets the atomic layout and
 * negotiated flag that onFrame reads. Lost connections only mark the node lost and arm a
 * one-second timer whose callback tears everything down and connects again.
 */
#include "PipeWireCameraOutput.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <vector>

#include "Canvas.h"
#include "DebugOutput.h"
#include "TickFrame.h"

namespace {

// A lost or missing daemon is looked for again this often.
constexpr long RetryIntervalNs = 1000L * 1000 * 1000;

// pw_init runs once per process, however many outputs are built.
void initPipeWire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// The node's formats in order of preference, one fixed entry each: libwebrtc (browsers and
// meeting programs) reads only entries whose format and size are single values. BGRx stays for
// clients that want RGB.
constexpr spa_video_format OfferedFormats[] = {SPA_VIDEO_FORMAT_I420, SPA_VIDEO_FORMAT_YUY2,
                                               SPA_VIDEO_FORMAT_NV12, SPA_VIDEO_FORMAT_BGRx};

// The tick's layout that a negotiated format carries; false for a format not offered.
bool layoutOf(spa_video_format format, TickFrame::Layout* layout) {
    switch (format) {
        case SPA_VIDEO_FORMAT_I420:
            *layout = TickFrame::Layout::I420;
            return true;
        case SPA_VIDEO_FORMAT_YUY2:
            *layout = TickFrame::Layout::Yuy2;
            return true;
        case SPA_VIDEO_FORMAT_NV12:
            *layout = TickFrame::Layout::Nv12;
            return true;
        case SPA_VIDEO_FORMAT_BGRx:
            *layout = TickFrame::Layout::Bgrx;
            return true;
        // A format not offered leaves *layout untouched.
        default:
            return false;
    }
}

bool isYuv(spa_video_format format) {
    // Of the offered formats only BGRx is not YUV, so it alone is built without a colour matrix
    // and range.
    return format != SPA_VIDEO_FORMAT_BGRx;
}

// One EnumFormat entry: |format| at the canvas's size and the node's rate; YUV formats say they
// are BT.601 in limited range, which is what TickFrame converts to.
const spa_pod* enumFormat(spa_pod_builder* builder, spa_video_format format) {
    // Size and rate are single values, not ranges, so each entry is fixed.
    const spa_rectangle size = SPA_RECTANGLE(Canvas::Width, Canvas::Height);
    const spa_fraction rate = SPA_FRACTION(PipeWireCameraOutput::Fps, 1);
    spa_pod_frame frame{};
    spa_pod_builder_push_object(builder, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                        SPA_FORMAT_VIDEO_format, SPA_POD_Id(format), SPA_FORMAT_VIDEO_size,
                        SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_Fraction(&rate), 0);
    if (isYuv(format))
        spa_pod_builder_add(builder, SPA_FORMAT_VIDEO_colorMatrix,
                            SPA_POD_Id(SPA_VIDEO_COLOR_MATRIX_BT601), SPA_FORMAT_VIDEO_colorRange,
                            SPA_POD_Id(SPA_VIDEO_COLOR_RANGE_16_235), 0);
    // The returned pod lives in the builder's storage and is valid only while that buffer is.
    return static_cast<const spa_pod*>(spa_pod_builder_pop(builder, &frame));
}

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example 3 s and 250 ns give 3000000250.
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

struct PipeWireCameraOutput::Private {
    // The loop, context, wake event and retry timer are made in the constructor and destroyed in
    // the destructor.
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    spa_source* wake = nullptr;
    spa_source* retry = nullptr;

    // Owned by PipeWire's thread (or by whoever holds the thread loop's lock).
    pw_core* core = nullptr;
    spa_hook coreListener{};
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    // The buffer sendFresh copies from; it is swapped with pending rather than copied under the
    // lock. Copies into either rely on bytesOf of every layout not exceeding Canvas::Bytes.
    std::vector<std::uint8_t> working = std::vector<std::uint8_t>(Canvas::Bytes);
    TickFrame::Layout workingLayout = TickFrame::Layout::I420;
    // Numbers each sent buffer's header, counting up by one per frame.
    std::uint64_t sequence = 0;
    // Keeps the no-daemon message to one per absence; a successful connect clears it.
    bool toldAbsent = false;

    // The negotiated layout, read by the pump; written by PipeWire's thread.
    std::atomic<bool> negotiated{false};
    std::atomic<TickFrame::Layout> layout{TickFrame::Layout::I420};

    // The hand-over from the pump: the newest picture not yet sent, in the layout it was taken.
    std::mutex handOver;
    std::vector<std::uint8_t> pending = std::vector<std::uint8_t>(Canvas::Bytes);
    TickFrame::Layout pendingLayout = TickFrame::Layout::I420;
    // True while pending holds a picture sendFresh has not taken yet.
    bool fresh = false;

    std::atomic<bool> connected{false};
    std::atomic<bool> streaming{false};
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> dropped{0};
    // Counts each connect that reached pw_stream_connect without error, reconnects included.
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
    // Built once; the static storage outlives every listener that points at it.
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

// Runs under the thread loop's lock: from the constructor before the thread starts, or from
// onRetry on PipeWire's thread.
void PipeWireCameraOutput::Private::connect() {
    core = pw_context_connect(context, nullptr, 0);
    if (core == nullptr) {
        if (!toldAbsent)
            debugOutput("PipeWireCameraOutput: no PipeWire daemon (%s); the camera waits for one",
                        std::strerror(errno));
        toldAbsent = true;
        // No core, so nothing to tear down; the timer tries again in a second.
        retryLater();
        return;
    }
    // The core listener comes first, so errors during the stream's setup reach onCoreError.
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

    // Holds all four EnumFormat pods; params point into it and stay valid through
    // pw_stream_connect, which is called in this same scope.
    std::uint8_t buffer[2048];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[std::size(OfferedFormats)] = {};
    for (std::size_t i = 0; i < std::size(OfferedFormats); ++i)
        params[i] = enumFormat(&builder, OfferedFormats[i]);
    const int result =
        pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
                          params, std::uint32_t(std::size(params)));
    if (result < 0) {
        lose(spa_strerror(result));
        return;
    }
    // Cleared so a later absence of the daemon is reported again.
    toldAbsent = false;
    connections.fetch_add(1);
    debugOutput("PipeWireCameraOutput: camera node \"%s\" offered", NodeName);
}

// The flags are cleared first so onFrame stops handing frames over; each hook is removed before
// its object is destroyed, the stream before the core it was made on.
void PipeWireCameraOutput::Private::disconnect() {
    connected = false;
    streaming = false;
    negotiated = false;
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
    // 1000000000 ns gives tv_sec 1 and tv_nsec 0; no interval and a relative time make a one-shot
    // timer.
    value.tv_sec = RetryIntervalNs / 1000000000;
    value.tv_nsec = RetryIntervalNs % 1000000000;
    pw_loop_update_timer(pwLoop(), retry, &value, nullptr, false);
}

// The objects are left to the retry: they may not be destroyed inside their own callbacks.
void PipeWireCameraOutput::Private::lose(const char* why) {
    // Logs only when there was a connection or a core to lose.
    if (connected || core != nullptr)
        debugOutput("PipeWireCameraOutput: camera node lost (%s); reconnecting", why);
    connected = false;
    streaming = false;
    // Repeated losses re-arm the same timer to one second from now instead of stacking retries.
    retryLater();
}

void PipeWireCameraOutput::Private::onFormat(const spa_pod* param) {
    // Cleared first, so a cleared or rejected format stops onFrame until a usable one arrives.
    negotiated = false;
    if (param == nullptr)
        return;
    spa_video_info_raw info{};
    std::uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw ||
        spa_format_video_raw_parse(param, &info) < 0)
        return;
    TickFrame::Layout chosen{};
    // Only an offered format at the canvas's exact size is taken; anything else stays
    // unnegotiated.
    if (!layoutOf(info.format, &chosen) || info.size.width != Canvas::Width ||
        info.size.height != Canvas::Height)
        return;
    // layout is stored before negotiated turns true, so a thread that sees negotiated also sees
    // the new layout.
    layout = chosen;
    negotiated = true;
    const int size = int(TickFrame::bytesOf(chosen));
    const int stride = TickFrame::strideOf(chosen);

    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    // Asks for 4 buffers (2 to 8 accepted), each one block of exactly one frame's size and stride,
    // in memfd or plain memory, plus a header meta that sendFresh fills in.
    const spa_pod* params[2] = {
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_size, SPA_POD_Int(size), SPA_PARAM_BUFFERS_stride,
            SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)))),
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
            SPA_POD_Int(int(sizeof(spa_meta_header)))))};
    pw_stream_update_params(stream, params, 2);
}

// Copies the newest picture into a free buffer; none free: the frame is dropped. A picture taken
// in a layout negotiated before the current one is dropped too.
void PipeWireCameraOutput::Private::sendFresh() {
    {
        std::lock_guard lock(handOver);
        if (!fresh)
            return;
        // The swap keeps the lock short: working gets the picture, and pending gets the old
        // working buffer for onFrame to overwrite.
        pending.swap(working);
        workingLayout = pendingLayout;
        fresh = false;
    }
    // A picture taken in an older layout, say I420 after a client renegotiated to YUY2, is not
    // sent.
    if (stream == nullptr || !negotiated || workingLayout != layout)
        return;
    const std::uint32_t size = std::uint32_t(TickFrame::bytesOf(workingLayout));
    // Null when every buffer is still with the consumer.
    pw_buffer* b = pw_stream_dequeue_buffer(stream);
    if (b == nullptr) {
        dropped.fetch_add(1);
        return;
    }
    spa_data& data = b->buffer->datas[0];
    if (data.data == nullptr || data.maxsize < size) {
        // An unmapped or too small buffer goes back empty, so it returns to the pool rather than
        // being held.
        data.chunk->size = 0;
        pw_stream_queue_buffer(stream, b);
        dropped.fetch_add(1);
        return;
    }
    std::memcpy(data.data, working.data(), size);
    data.chunk->offset = 0;
    data.chunk->size = size;
    data.chunk->stride = TickFrame::strideOf(workingLayout);
    // Present only when the consumer accepted the header meta.
    if (auto* header = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(b->buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
        // The time of sending on the monotonic clock, in nanoseconds.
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
    // Nothing is triggered until a client streams.
    if (d->stream == nullptr || !d->streaming)
        return;
    // A driving node runs the graph at the pump's pace; otherwise the graph's driver asks.
    if (pw_stream_is_driving(d->stream))
        pw_stream_trigger_process(d->stream);
}

// The old core and stream are destroyed here, outside their own callbacks; a failed connect
// re-arms the timer.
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
    // The connection is gone: closed by the daemon (EPIPE), or reset when it went with buffers
    // still in flight to or from a linked client.
    const bool connectionLost =
        res == -EPIPE || res == -ECONNRESET || res == -ECONNABORTED || res == -ENOTCONN;
    // Only these errors on the core object count as a loss; any other error is only logged.
    if (id == PW_ID_CORE && connectionLost)
        d->lose("the daemon went away");
}

void PipeWireCameraOutput::Private::onStateChanged(void* self, pw_stream_state,
                                                   pw_stream_state state, const char* error) {
    auto* d = static_cast<Private*>(self);
    switch (state) {
        // Paused: a daemon holds the node but no client takes frames, so onFrame and onWake stay
        // idle.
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
        // An unconnected stream is treated as lost and is rebuilt by the retry.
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
    // On failure loop stays null, which onFrame and the destructor check before touching anything.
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
    // Both sources exist before connect, which may arm the retry timer.
    d->wake = pw_loop_add_event(d->pwLoop(), Private::onWake, d.get());
    d->retry = pw_loop_add_timer(d->pwLoop(), Private::onRetry, d.get());
    // connect runs under the loop's lock like any code on PipeWire's thread, and the thread starts
    // only after the first attempt.
    pw_thread_loop_lock(d->loop);
    d->connect();
    pw_thread_loop_unlock(d->loop);
    pw_thread_loop_start(d->loop);
}

PipeWireCameraOutput::~PipeWireCameraOutput() {
    if (d->loop == nullptr)
        return;
    // Stopping the thread first means no callback runs while the objects are destroyed, in the
    // reverse order of their creation.
    pw_thread_loop_stop(d->loop);
    d->disconnect();
    pw_loop_destroy_source(d->pwLoop(), d->wake);
    pw_loop_destroy_source(d->pwLoop(), d->retry);
    pw_context_destroy(d->context);
    pw_thread_loop_destroy(d->loop);
}

// The pump's thread takes the layout the client negotiated from the tick, where another output
// may share its conversion, and only copies it here.
void PipeWireCameraOutput::onFrame(TickFrame& frame) {
    // Skipped until a client streams in a negotiated layout.
    if (d->loop == nullptr || !d->streaming || !d->negotiated)
        return;
    // Read once, so the conversion, the copy's size and pendingLayout agree even if a
    // renegotiation happens meanwhile.
    const TickFrame::Layout layout = d->layout;
    const std::uint8_t* picture = frame.layout(layout);
    if (picture == nullptr)
        return;
    {
        // The pump never waits on PipeWire's thread: while sendFresh holds the lock, the frame is
        // dropped.
        std::unique_lock lock(d->handOver, std::try_to_lock);
        if (!lock.owns_lock()) {
            d->dropped.fetch_add(1);
            return;
        }
        // A picture not yet taken is overwritten, and counted as dropped.
        if (d->fresh)
            d->dropped.fetch_add(1);
        std::memcpy(d->pending.data(), picture, TickFrame::bytesOf(layout));
        d->pendingLayout = layout;
        d->fresh = true;
    }
    // The wake is signalled after the lock is released.
    pw_loop_signal_event(d->pwLoop(), d->wake);
}

bool PipeWireCameraOutput::isConnected() const {
    return d->connected;
}

bool PipeWireCameraOutput::isStreaming() const {
    return d->streaming;
}

PipeWireCameraOutput::Stats PipeWireCameraOutput::stats() const {
    // Each counter is loaded on its own, so the three may come from slightly different moments.
    return {d->sent.load(), d->dropped.load(), d->connections.load()};
}
