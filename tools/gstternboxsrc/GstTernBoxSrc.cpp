/*
 * Provides a live GStreamer push source that polls TernBox's virtual-camera channel through
 * VCamReader and pushes 640x480 BGR buffers at 15 fps. Each create() call loops until a new frame
 * arrives or the timeout property runs out. The loop reopens the channel when closed (at most
 * every 100 ms), polls the header every 2 ms and copies new frames upright. On timeout the last
 * picture is resent, black before the first. SourceState sits behind one pointer: properties are
 * under a mutex because setters run on any thread, reader fields are used only by the streaming
 * thread, and an atomic flag set by unlock() breaks the loop.
 */
#include "GstTernBoxSrc.h"

#include <gst/video/video.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "VCamNames.h"
#include "VCamReader.h"

// Category for the GST_INFO/WARNING_OBJECT messages below, initialised in class_init.
GST_DEBUG_CATEGORY_STATIC(ternbox_src_debug);
#define GST_CAT_DEFAULT ternbox_src_debug

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Width = 640;
constexpr int Height = 480;
constexpr int Fps = 15;
// 640 × 3 = 1920 bytes per BGR row, and PictureBytes is 1920 × 480 = 921600.
constexpr std::size_t RowBytes = std::size_t(Width) * 3;
constexpr std::size_t PictureBytes = RowBytes * Height;
// 200 ms is three frame periods at 15 fps (about 66.7 ms each).
constexpr guint DefaultTimeoutMs = 200;

// A header poll is a 144-byte copy under the channel mutex: cheap enough to see each new frame
// within a few milliseconds.
constexpr auto PollInterval = 2ms;
constexpr auto OpenRetryInterval = 100ms;
// Frames that stop for this long make the element look for a restarted TernBox.
constexpr auto StallCheckInterval = 500ms;
// Passed to readHeader and readFrame as the lock wait in milliseconds. A Busy result just ends the
// current poll.
constexpr int LockTimeoutMs = 100;

// Property ids start at 1 because GObject reserves 0.
enum { PropChannelSuffix = 1, PropTimeout };

// Everything C++ the element holds, behind one pointer of the GObject instance.
struct SourceState {
    // Guards suffix, suffixSet and timeoutMs, which set/get_property and the streaming thread's
    // channelNames and timeoutOf all touch.
    std::mutex propertiesLock;
    std::string suffix;
    // Tells an unset property, which falls back to the environment's suffix, from one set to the
    // empty string.
    bool suffixSet = false;
    guint timeoutMs = DefaultTimeoutMs;

    // Streaming thread only.
    VCamReader reader;
    VCamHeader header{};
    std::vector<std::uint8_t> picture;  // the last frame read, bottom-up as in the channel
    // 921600 zero bytes, which is black in BGR, sent by create() until a first frame is read.
    std::vector<std::uint8_t> upright = std::vector<std::uint8_t>(PictureBytes);  // black first
    // 0 matches no frame from a writer counting from 1, so the first frame after opening always
    // counts as new.
    std::uint32_t lastFrameNumber = 0;
    bool damageReported = false;
    bool absenceReported = false;
    // lastChange is when a frame or an open last happened, lastCheck is when isCurrent() last ran,
    // and nextOpen is the earliest next open attempt.
    Clock::time_point lastChange{};
    Clock::time_point lastCheck{};
    Clock::time_point nextOpen{};

    // Atomic because unlock() sets it from another thread while create() reads it.
    std::atomic<bool> flushing{false};
};

}  // namespace

// The GstPushSrc parent must come first for GObject casts. state is created in init and deleted in
// finalize.
struct _GstTernBoxSrc {
    GstPushSrc parent;
    SourceState* state;
};

G_DEFINE_TYPE(GstTernBoxSrc, gst_ternbox_src, GST_TYPE_PUSH_SRC)

namespace {

// Fixed caps that must agree with Width, Height and Fps, the only format create() produces.
GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format=(string)BGR, width=(int)640, height=(int)480, "
                    "framerate=(fraction)15/1, pixel-aspect-ratio=(fraction)1/1"));

// The names the channel is opened under: the element's suffix, or the environment's.
void channelNames(SourceState& state, std::string& picture, std::string& mutex) {
    std::lock_guard lock(state.propertiesLock);
    // The environment suffix is looked up again on every open attempt while the property is unset.
    const std::string suffix = state.suffixSet ? state.suffix : VCamNames::suffix();
    picture = std::string(VCamNames::PictureBase) + suffix;
    mutex = std::string(VCamNames::MutexBase) + suffix;
}

guint timeoutOf(SourceState& state) {
    std::lock_guard lock(state.propertiesLock);
    return state.timeoutMs;
}

void tryOpen(GstTernBoxSrc* self, SourceState& state, Clock::time_point now) {
    if (now < state.nextOpen)
        return;
    // Set before the attempt, so a failing open is retried no sooner than 100 ms later.
    state.nextOpen = now + OpenRetryInterval;
    std::string picture, mutex;
    channelNames(state, picture, mutex);
    switch (state.reader.open(picture, mutex)) {
        case VCamReader::OpenResult::Opened:
            GST_INFO_OBJECT(self, "reading channel \"%s\"", picture.c_str());
            state.absenceReported = false;
            // A new writer counts its frames from 1 again.
            state.lastFrameNumber = 0;
            // Restarting the stall clock keeps a freshly opened channel from being checked for 500
            // ms.
            state.lastChange = state.lastCheck = now;
            break;
        case VCamReader::OpenResult::Absent:
            // absenceReported limits logging to one message per run of failed attempts, and a
            // successful open clears it.
            if (!state.absenceReported)
                GST_INFO_OBJECT(self, "waiting for channel \"%s\": %s", picture.c_str(),
                                state.reader.error().c_str());
            state.absenceReported = true;
            break;
        case VCamReader::OpenResult::Failed:
            if (!state.absenceReported)
                GST_WARNING_OBJECT(self, "channel \"%s\" unusable, retrying: %s", picture.c_str(),
                                   state.reader.error().c_str());
            state.absenceReported = true;
            break;
    }
}

bool describesTheCanvas(const VCamHeader& header, std::size_t pictureBytes) {
    // Both the header's claims and the bytes actually read must be 921600 (640 × 480 × 3), because
    // the flip loop reads exactly that much from picture.
    return header.width == Width && header.height == Height && header.imageSize == PictureBytes &&
           pictureBytes == PictureBytes;
}

// Reads the newest frame into |upright| when there is one. False while nothing new arrived.
bool takeNewFrame(GstTernBoxSrc* self, SourceState& state, Clock::time_point now) {
    VCamHeader header{};
    switch (state.reader.readHeader(header, LockTimeoutMs)) {
        case VCamReader::ReadResult::Read:
            break;
        case VCamReader::ReadResult::Busy:
            return false;
        case VCamReader::ReadResult::Failed:
            GST_WARNING_OBJECT(self, "channel read failed, reopening: %s",
                               state.reader.error().c_str());
            state.reader.close();
            return false;
    }
    // Nothing new when the writer's state is 0 or the frame number repeats. After 500 ms without
    // change, isCurrent() runs at most every 500 ms. A channel that is no longer current is closed
    // and nextOpen set to now, so the next loop reopens it at once.
    if (header.state == 0 || header.frameNumber == state.lastFrameNumber) {
        if (now - state.lastChange >= StallCheckInterval &&
            now - state.lastCheck >= StallCheckInterval) {
            state.lastCheck = now;
            if (!state.reader.isCurrent()) {
                GST_INFO_OBJECT(self, "the channel was closed or replaced; looking for it again");
                state.reader.close();
                state.nextOpen = now;
            }
        }
        return false;
    }
    // Reads into the persistent state.header and state.picture.
    const VCamReader::ReadResult result =
        state.reader.readFrame(state.header, state.picture, LockTimeoutMs);
    if (result == VCamReader::ReadResult::Busy)
        return false;
    // Updated even for refused frames, so damaged frames do not trigger the stall check. Falling
    // back to the header's number stops the same failed frame from being read again on every poll.
    state.lastChange = now;
    state.lastFrameNumber =
        result == VCamReader::ReadResult::Read ? state.header.frameNumber : header.frameNumber;
    if (result != VCamReader::ReadResult::Read ||
        !describesTheCanvas(state.header, state.picture.size())) {
        // A damaged header is refused frame by frame; one warning per run of damaged frames.
        if (!state.damageReported) {
            const std::string why = result != VCamReader::ReadResult::Read
                                        ? state.reader.error()
                                        : "the header describes " +
                                              std::to_string(state.header.width) + " x " +
                                              std::to_string(state.header.height) + ", " +
                                              std::to_string(state.header.imageSize) + " bytes";
            GST_ELEMENT_WARNING(self, STREAM, DECODE, ("Damaged TernBox frame refused"),
                                ("%s", why.c_str()));
            state.damageReported = true;
        }
        return false;
    }
    // Cleared so that the next run of damaged frames warns once more.
    state.damageReported = false;
    // The channel's rows run bottom-up.
    for (int y = 0; y < Height; ++y)
        std::memcpy(state.upright.data() + std::size_t(y) * RowBytes,
                    state.picture.data() + std::size_t(Height - 1 - y) * RowBytes, RowBytes);
    return true;
}

GstFlowReturn create(GstPushSrc* push, GstBuffer** out) {
    auto* self = GST_TERNBOX_SRC(push);
    SourceState& state = *self->state;
    const auto start = Clock::now();
    // Read once per buffer, so a changed timeout applies from the next create().
    const auto timeout = std::chrono::milliseconds(timeoutOf(state));
    for (;;) {
        // Checked about every 2 ms, so unlock() ends the wait promptly with GST_FLOW_FLUSHING.
        if (state.flushing)
            return GST_FLOW_FLUSHING;
        const auto now = Clock::now();
        if (!state.reader.isOpen())
            tryOpen(self, state, now);
        if (state.reader.isOpen() && takeNewFrame(self, state, now))
            break;
        // Nothing new in time: the last picture (black before the first) goes again.
        if (now - start >= timeout)
            break;
        std::this_thread::sleep_for(PollInterval);
    }
    // A new buffer each call, filled by copy, so later frames never change buffers already pushed.
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, PictureBytes, nullptr);
    if (buffer == nullptr)
        return GST_FLOW_ERROR;
    gst_buffer_fill(buffer, 0, state.upright.data(), PictureBytes);
    // 1/15 s is 66666666 ns. Timestamps come from do_timestamp set in init.
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(GST_SECOND, 1, Fps);
    *out = buffer;
    return GST_FLOW_OK;
}

// Resets per-run state so a restarted element begins black, tries opening at once and reports
// problems afresh.
gboolean start(GstBaseSrc* base) {
    SourceState& state = *GST_TERNBOX_SRC(base)->state;
    state.reader.close();
    std::fill(state.upright.begin(), state.upright.end(), 0);
    state.lastFrameNumber = 0;
    state.damageReported = state.absenceReported = false;
    state.nextOpen = Clock::now();
    // Clears a flag left set by an unlock() during an earlier run.
    state.flushing = false;
    return TRUE;
}

gboolean stop(GstBaseSrc* base) {
    GST_TERNBOX_SRC(base)->state->reader.close();
    return TRUE;
}

gboolean unlock(GstBaseSrc* base) {
    // GstBaseSrc calls unlock to interrupt a blocked create(), for example on flush or state
    // change, and unlock_stop once that is over.
    GST_TERNBOX_SRC(base)->state->flushing = true;
    return TRUE;
}

gboolean unlockStop(GstBaseSrc* base) {
    GST_TERNBOX_SRC(base)->state->flushing = false;
    return TRUE;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    SourceState& state = *GST_TERNBOX_SRC(object)->state;
    std::lock_guard lock(state.propertiesLock);
    switch (id) {
        case PropChannelSuffix: {
            const gchar* text = g_value_get_string(value);
            // NULL means unset, so channelNames uses the environment's suffix, while an empty
            // string is kept as a set suffix.
            state.suffixSet = text != nullptr;
            state.suffix = text != nullptr ? text : "";
            break;
        }
        case PropTimeout:
            state.timeoutMs = g_value_get_uint(value);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    SourceState& state = *GST_TERNBOX_SRC(object)->state;
    std::lock_guard lock(state.propertiesLock);
    switch (id) {
        case PropChannelSuffix:
            // An unset suffix reads back as NULL, matching the property's default.
            g_value_set_string(value, state.suffixSet ? state.suffix.c_str() : nullptr);
            break;
        case PropTimeout:
            g_value_set_uint(value, state.timeoutMs);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

void finalize(GObject* object) {
    // Paired with the new in gst_ternbox_src_init, and done before chaining up to the parent's
    // finalize.
    delete GST_TERNBOX_SRC(object)->state;
    G_OBJECT_CLASS(gst_ternbox_src_parent_class)->finalize(object);
}

}  // namespace

static void gst_ternbox_src_class_init(GstTernBoxSrcClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = setProperty;
    objectClass->get_property = getProperty;
    objectClass->finalize = finalize;
    g_object_class_install_property(
        objectClass, PropChannelSuffix,
        g_param_spec_string("channel-suffix", "Channel suffix",
                            "Appended to the channel's names, as TERNBOX_VCAM_SUFFIX does for "
                            "TernBox (unset: that variable's value)",
                            nullptr, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    // Range 1 to 60000 ms, default 200.
    g_object_class_install_property(
        objectClass, PropTimeout,
        g_param_spec_uint("timeout", "Timeout",
                          "Milliseconds to wait for a new frame before the last picture (black "
                          "before the first) is sent again",
                          1, 60000, DefaultTimeoutMs,
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(
        elementClass, "TernBox camera source", "Source/Video",
        "Reads the picture TernBox publishes in its virtual-camera channel", "TernBox");
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);

    GstBaseSrcClass* baseClass = GST_BASE_SRC_CLASS(klass);
    baseClass->start = start;
    baseClass->stop = stop;
    baseClass->unlock = unlock;
    baseClass->unlock_stop = unlockStop;
    // create rather than fill, because the element allocates its own buffers.
    GST_PUSH_SRC_CLASS(klass)->create = create;

    GST_DEBUG_CATEGORY_INIT(ternbox_src_debug, "ternboxsrc", 0, "TernBox camera source");
}

static void gst_ternbox_src_init(GstTernBoxSrc* self) {
    self->state = new SourceState();
    // As a live source it produces buffers only in PLAYING.
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
    // Buffers carry the running time at which they leave the element.
    gst_base_src_set_do_timestamp(GST_BASE_SRC(self), TRUE);
}

static gboolean pluginInit(GstPlugin* plugin) {
    // GST_RANK_NONE keeps autoplugging from choosing the element, so it is used by the name
    // "ternboxsrc".
    return gst_element_register(plugin, "ternboxsrc", GST_RANK_NONE, GST_TYPE_TERNBOX_SRC);
}

// The plugin's version is TERNBOX_VERSION, which comes from outside this file.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, ternbox, "Reads TernBox's virtual camera",
                  pluginInit, TERNBOX_VERSION, "unknown", "TernBox", "TernBox")
