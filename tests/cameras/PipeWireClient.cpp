/*
 * Links one capture stream to the camera node on a PipeWire thread loop and hands each buffer's
 * first data plane to the caller's callback on that thread. The constructor builds everything
 * under the loop lock and starts the thread last, and the destructor stops the thread before
 * tearing down.
 */
#include "PipeWireClient.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include "PipeWireCameraOutput.h"

struct PipeWireClient::Hook {
    spa_hook listener{};
};

PipeWireClient::PipeWireClient(std::uint32_t format, OnFrame onFrame)
    : onFrame_(std::move(onFrame)), hook_(new Hook) {
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new("camera-client", nullptr);
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
    // Setup runs under the lock and before the thread starts, so onProcess cannot run until the
    // stream and its listener exist.
    pw_thread_loop_lock(loop_);
    core_ = pw_context_connect(context_, nullptr, 0);
    // With no daemon reachable, core_ stays null, no stream is made, and connected() reports
    // false.
    if (core_ != nullptr) {
        stream_ = pw_stream_new(
            core_, "camera-client",
            pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                              PW_KEY_TARGET_OBJECT, PipeWireCameraOutput::NodeName, nullptr));
        // One event table serves every client; only process is set, and the client arrives as the
        // callback's data.
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.process = onProcess;
            return e;
        }();
        pw_stream_add_listener(stream_, &hook_->listener, &events, this);
        std::uint8_t buffer[512];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_pod_frame frame{};
        spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
        spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                            SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
        // Format 0 leaves the video format open, so the node picks one.
        if (format != 0)
            spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_format, SPA_POD_Id(format), 0);
        const spa_pod* params[1] = {
            static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame))};
        pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                          params, 1);
    }
    pw_thread_loop_unlock(loop_);
    pw_thread_loop_start(loop_);
}

PipeWireClient::~PipeWireClient() {
    // The thread stops first so no onProcess runs while the stream is taken down.
    pw_thread_loop_stop(loop_);
    if (stream_ != nullptr) {
        spa_hook_remove(&hook_->listener);
        pw_stream_destroy(stream_);
    }
    if (core_ != nullptr)
        pw_core_disconnect(core_);
    pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
    delete hook_;
}

void PipeWireClient::onProcess(void* self) {
    auto* client = static_cast<PipeWireClient*>(self);
    pw_buffer* b = pw_stream_dequeue_buffer(client->stream_);
    if (b == nullptr)
        return;
    const spa_data& data = b->buffer->datas[0];
    if (data.data != nullptr && data.chunk->size > 0)
        client->onFrame_(static_cast<const std::uint8_t*>(data.data) + data.chunk->offset,
                         data.chunk->size, data.chunk->stride);
    // Every dequeued buffer goes back, empty or not, so the stream keeps buffers to fill.
    pw_stream_queue_buffer(client->stream_, b);
}
