/*
 * A GStreamer live push source that stands in for a camera in tests. It offers the caps set on its
 * "caps" property. When a format is fixed, setCaps renders one test picture into it, raw or JPEG:
 * the file named by TERNBOX_TEST_CAMERA_PICTURE, else red over blue. create pushes copies of that
 * frame, paced by the pipeline clock. A process-wide list of started sources lets an "exclusive"
 * camera refuse to start while another of its name runs, and lets ternbox_test_cam_src_unplug fail
 * running sources by name.
 */
#include "TestCameraSrc.h"

#include <gst/video/colorbalance.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

// A plain C instance struct that GObject zero-fills without running C++ constructors. That is why
// the atomic flag is held by pointer, allocated in init and deleted in finalize.
struct _TernboxTestCamSrc {
    GstPushSrc parent;
    GstCaps* offered;
    gchar* deviceName;
    gboolean refuseFormats;
    gboolean exclusive;
    GstBuffer* frame;  // the picture in the negotiated format, shared by every pushed buffer
    // Nanoseconds per frame from the negotiated rate; 1/30 s until setCaps succeeds.
    GstClockTime duration;
    // Presentation time of the next buffer, relative to the element's base time;
    // GST_CLOCK_TIME_NONE until the first create after start.
    GstClockTime next;
    // The clock wait that create is blocked in, or null. It is read and written under the object
    // lock, so unlock and unplug can cancel it.
    GstClockID clockId;
    // Set by unlock and cleared by unlockStop; create checks it before waiting.
    gboolean flushing;
    std::atomic<bool>* unplugged;
    GList* channels;
    gint balance[4];
};

namespace {

enum { PROP_0, PROP_CAPS, PROP_DEVICE_NAME, PROP_REFUSE_FORMATS, PROP_EXCLUSIVE };

// Sources between start and stop. g_liveLock guards the vector, and unplug holds it while walking
// the list.
std::mutex g_liveLock;
std::vector<TernboxTestCamSrc*> g_live;

void colorBalanceInit(GstColorBalanceInterface* iface);

}  // namespace

G_DEFINE_TYPE_WITH_CODE(TernboxTestCamSrc, ternbox_test_cam_src, GST_TYPE_PUSH_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_COLOR_BALANCE, colorBalanceInit))

namespace {

const char* kChannelNames[4] = {"BRIGHTNESS", "CONTRAST", "SATURATION", "HUE"};

const GList* listChannels(GstColorBalance* balance) {
    return TERNBOX_TEST_CAM_SRC(balance)->channels;
}

// Channels are matched by label, not by object, so any channel labelled like ours maps to the same
// slot.
int channelIndex(GstColorBalanceChannel* channel) {
    for (int i = 0; i < 4; ++i) {
        if (g_strcmp0(channel->label, kChannelNames[i]) == 0) {
            return i;
        }
    }
    return -1;
}

void setValue(GstColorBalance* balance, GstColorBalanceChannel* channel, gint value) {
    auto* self = TERNBOX_TEST_CAM_SRC(balance);
    const int index = channelIndex(channel);
    if (index >= 0) {
        GST_OBJECT_LOCK(self);
        // Stored clamped to the channel's range: 1500 on a channel of -1000..1000 is kept as 1000.
        self->balance[index] = std::clamp(value, channel->min_value, channel->max_value);
        GST_OBJECT_UNLOCK(self);
        gst_color_balance_value_changed(balance, channel, value);
    }
}

gint getValue(GstColorBalance* balance, GstColorBalanceChannel* channel) {
    auto* self = TERNBOX_TEST_CAM_SRC(balance);
    const int index = channelIndex(channel);
    GST_OBJECT_LOCK(self);
    const gint value = index >= 0 ? self->balance[index] : 0;
    GST_OBJECT_UNLOCK(self);
    return value;
}

GstColorBalanceType balanceType(GstColorBalance*) {
    return GST_COLOR_BALANCE_HARDWARE;
}

void colorBalanceInit(GstColorBalanceInterface* iface) {
    iface->list_channels = listChannels;
    iface->set_value = setValue;
    iface->get_value = getValue;
    iface->get_balance_type = balanceType;
}

// The picture named by TERNBOX_TEST_CAMERA_PICTURE, fitted into |width| x |height| with its
// aspect kept and black around it; empty when none is named or it cannot be read.
cv::Mat chosenPicture(int width, int height) {
    const char* path = std::getenv("TERNBOX_TEST_CAMERA_PICTURE");
    if (path == nullptr || *path == '\0') {
        return {};
    }
    const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
    if (picture.empty()) {
        g_warning("TERNBOX_TEST_CAMERA_PICTURE: %s cannot be read as a picture", path);
        return {};
    }
    // Fits by the smaller ratio: a 1920x1080 picture into 640x480 gives scale 1/3, a 640x360
    // picture placed at (0, 60) with black bars above and below. The clamps keep each side between
    // 1 and the output size despite rounding.
    const double scale = std::min(double(width) / picture.cols, double(height) / picture.rows);
    const int fittedWidth = std::clamp(int(std::lround(picture.cols * scale)), 1, width);
    const int fittedHeight = std::clamp(int(std::lround(picture.rows * scale)), 1, height);
    // Resizing into a view of this black matrix writes the picture straight into its centre.
    cv::Mat fitted(height, width, CV_8UC3, cv::Scalar::all(0));
    cv::resize(picture,
               fitted(cv::Rect((width - fittedWidth) / 2, (height - fittedHeight) / 2, fittedWidth,
                               fittedHeight)),
               cv::Size(fittedWidth, fittedHeight), 0, 0,
               scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    return fitted;
}

// The test picture in BGR: the chosen picture, else top half red and bottom half blue.
cv::Mat testPicture(int width, int height) {
    if (cv::Mat chosen = chosenPicture(width, height); !chosen.empty()) {
        return chosen;
    }
    // OpenCV scalars are BGR: the whole picture starts blue, then the top height/2 rows become
    // red, so an odd height leaves the extra row blue.
    cv::Mat picture(height, width, CV_8UC3, cv::Scalar(255, 0, 0));
    picture.rowRange(0, height / 2).setTo(cv::Scalar(0, 0, 255));
    return picture;
}

// Draws the test picture as BGR and converts it with a GstVideoConverter into the format described
// by |info|. Returns null when a mapping or the converter fails; otherwise the caller owns the
// buffer.
GstBuffer* rawFrame(const GstVideoInfo& info) {
    GstVideoInfo bgrInfo;
    gst_video_info_set_format(&bgrInfo, GST_VIDEO_FORMAT_BGR, GST_VIDEO_INFO_WIDTH(&info),
                              GST_VIDEO_INFO_HEIGHT(&info));
    // The converter insists that both sides share the rate and aspect.
    GST_VIDEO_INFO_FPS_N(&bgrInfo) = GST_VIDEO_INFO_FPS_N(&info);
    GST_VIDEO_INFO_FPS_D(&bgrInfo) = GST_VIDEO_INFO_FPS_D(&info);
    GST_VIDEO_INFO_PAR_N(&bgrInfo) = GST_VIDEO_INFO_PAR_N(&info);
    GST_VIDEO_INFO_PAR_D(&bgrInfo) = GST_VIDEO_INFO_PAR_D(&info);
    cv::Mat picture = testPicture(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
    GstBuffer* in = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&bgrInfo), nullptr);
    GstBuffer* out = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    GstVideoFrame inFrame;
    GstVideoFrame outFrame;
    bool ok = false;
    if (gst_video_frame_map(&inFrame, &bgrInfo, in, GST_MAP_WRITE)) {
        auto* data = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&inFrame, 0));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&inFrame, 0);
        // GStreamer pads each BGR row to its plane stride, while the OpenCV rows are width*3
        // bytes, so rows are copied one by one.
        for (int y = 0; y < picture.rows; ++y) {
            std::copy_n(picture.ptr(y), picture.cols * 3, data + size_t(y) * stride);
        }
        gst_video_frame_unmap(&inFrame);
        // The frame is mapped again, this time for reading, because the converter reads the input
        // and writes the output frame.
        if (gst_video_frame_map(&inFrame, &bgrInfo, in, GST_MAP_READ)) {
            if (gst_video_frame_map(&outFrame, const_cast<GstVideoInfo*>(&info), out,
                                    GST_MAP_WRITE)) {
                GstVideoConverter* converter =
                    gst_video_converter_new(&bgrInfo, const_cast<GstVideoInfo*>(&info), nullptr);
                if (converter != nullptr) {
                    gst_video_converter_frame(converter, &inFrame, &outFrame);
                    gst_video_converter_free(converter);
                    ok = true;
                }
                gst_video_frame_unmap(&outFrame);
            }
            gst_video_frame_unmap(&inFrame);
        }
    }
    gst_buffer_unref(in);
    if (!ok) {
        gst_buffer_unref(out);
        return nullptr;
    }
    return out;
}

GstBuffer* jpegFrame(int width, int height) {
    std::vector<uchar> bytes;
    if (!cv::imencode(".jpg", testPicture(width, height), bytes)) {
        return nullptr;
    }
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
    gst_buffer_fill(buffer, 0, bytes.data(), bytes.size());
    return buffer;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    auto* self = TERNBOX_TEST_CAM_SRC(object);
    switch (id) {
        case PROP_CAPS: {
            // gst_caps_replace takes its own reference to the new caps and drops the old ones. A
            // change after negotiation does not re-render the frame, since only setCaps builds it.
            const GstCaps* caps = gst_value_get_caps(value);
            gst_caps_replace(&self->offered, const_cast<GstCaps*>(caps));
            break;
        }
        case PROP_DEVICE_NAME:
            g_free(self->deviceName);
            self->deviceName = g_value_dup_string(value);
            break;
        case PROP_REFUSE_FORMATS:
            self->refuseFormats = g_value_get_boolean(value);
            break;
        case PROP_EXCLUSIVE:
            self->exclusive = g_value_get_boolean(value);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    auto* self = TERNBOX_TEST_CAM_SRC(object);
    switch (id) {
        case PROP_CAPS:
            gst_value_set_caps(value, self->offered);
            break;
        case PROP_DEVICE_NAME:
            g_value_set_string(value, self->deviceName);
            break;
        case PROP_REFUSE_FORMATS:
            g_value_set_boolean(value, self->refuseFormats);
            break;
        case PROP_EXCLUSIVE:
            g_value_set_boolean(value, self->exclusive);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

void finalize(GObject* object) {
    auto* self = TERNBOX_TEST_CAM_SRC(object);
    if (self->offered != nullptr) {
        gst_caps_unref(self->offered);
    }
    if (self->frame != nullptr) {
        gst_buffer_unref(self->frame);
    }
    g_free(self->deviceName);
    g_list_free_full(self->channels, g_object_unref);
    delete self->unplugged;
    G_OBJECT_CLASS(ternbox_test_cam_src_parent_class)->finalize(object);
}

// Without a "caps" property the source offers empty caps, so negotiation fails. With a filter, the
// intersection keeps the filter's order of preference.
GstCaps* getCaps(GstBaseSrc* src, GstCaps* filter) {
    auto* self = TERNBOX_TEST_CAM_SRC(src);
    GstCaps* caps = self->offered != nullptr ? gst_caps_ref(self->offered) : gst_caps_new_empty();
    if (filter != nullptr) {
        GstCaps* result = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        return result;
    }
    return caps;
}

gboolean setCaps(GstBaseSrc* src, GstCaps* caps) {
    auto* self = TERNBOX_TEST_CAM_SRC(src);
    // Lets a test make format negotiation fail on purpose.
    if (self->refuseFormats) {
        return FALSE;
    }
    // Only the first structure is read, as fixed caps are expected here. A missing width or height
    // stays 0.
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int width = 0;
    int height = 0;
    int num = 30;
    int den = 1;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    // A missing or non-positive rate, such as a variable 0/1, falls back to 30/1.
    if (!gst_structure_get_fraction(s, "framerate", &num, &den) || num <= 0 || den <= 0) {
        num = 30;
        den = 1;
    }
    GstBuffer* frame = nullptr;
    // JPEG needs a positive size from the caps. Raw formats go through GstVideoInfo, which fails
    // on caps it cannot describe.
    if (gst_structure_has_name(s, "image/jpeg")) {
        if (width > 0 && height > 0) {
            frame = jpegFrame(width, height);
        }
    } else {
        GstVideoInfo info;
        if (gst_video_info_from_caps(&info, caps)) {
            frame = rawFrame(info);
        }
    }
    if (frame == nullptr) {
        return FALSE;
    }
    // The previous frame is replaced only after the new one was built, so a failed renegotiation
    // keeps the old frame and rate.
    if (self->frame != nullptr) {
        gst_buffer_unref(self->frame);
    }
    self->frame = frame;
    // Rounded down: 30000/1001 gives 1e9 * 1001 / 30000 = 33366666 ns.
    self->duration = gst_util_uint64_scale_int(GST_SECOND, den, num);
    return TRUE;
}

gboolean start(GstBaseSrc* src) {
    auto* self = TERNBOX_TEST_CAM_SRC(src);
    // A restart schedules from the clock's current time again.
    self->next = GST_CLOCK_TIME_NONE;
    {
        std::lock_guard lock(g_liveLock);
        // Only an exclusive source checks, against every started source of the same name, whether
        // that one is exclusive or not. Under g_strcmp0 two unnamed sources count as the same
        // name.
        const bool held =
            self->exclusive && std::any_of(g_live.begin(), g_live.end(), [self](auto* other) {
                return g_strcmp0(other->deviceName, self->deviceName) == 0;
            });
        if (!held) {
            g_live.push_back(self);
            return TRUE;
        }
    }
    // What v4l2src posts when another process streams from the device.
    GST_ELEMENT_ERROR(self, RESOURCE, BUSY, ("Device '%s' is busy", self->deviceName),
                      ("%s", g_strerror(EBUSY)));
    // The lock was released when its scope ended, before the error was posted; returning FALSE
    // fails the start.
    return FALSE;
}

gboolean stop(GstBaseSrc* src) {
    auto* self = TERNBOX_TEST_CAM_SRC(src);
    std::lock_guard lock(g_liveLock);
    g_live.erase(std::remove(g_live.begin(), g_live.end(), self), g_live.end());
    return TRUE;
}

// Called by the base class to wake create for a flush or a state change. Setting flushing under
// the same lock as clockId means create either sees the flag before it waits or is woken by the
// unschedule.
gboolean unlock(GstBaseSrc* src) {
    auto* self = TERNBOX_TEST_CAM_SRC(src);
    GST_OBJECT_LOCK(self);
    self->flushing = TRUE;
    if (self->clockId != nullptr) {
        gst_clock_id_unschedule(self->clockId);
    }
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

gboolean unlockStop(GstBaseSrc* src) {
    auto* self = TERNBOX_TEST_CAM_SRC(src);
    GST_OBJECT_LOCK(self);
    self->flushing = FALSE;
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

GstFlowReturn unplugged(TernboxTestCamSrc* self) {
    GST_ELEMENT_ERROR(self, RESOURCE, READ, ("The test camera was unplugged."), (nullptr));
    return GST_FLOW_ERROR;
}

GstFlowReturn create(GstPushSrc* src, GstBuffer** buffer) {
    auto* self = TERNBOX_TEST_CAM_SRC(src);
    // An unplugged source fails on every call, also after a restart, since the flag is never
    // cleared.
    if (self->unplugged->load()) {
        return unplugged(self);
    }
    if (self->frame == nullptr) {
        return GST_FLOW_NOT_NEGOTIATED;
    }
    GstClock* clock = gst_element_get_clock(GST_ELEMENT(self));
    if (clock != nullptr) {
        const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(self));
        // Running time: clock time minus the element's base time, on the same scale as next.
        const GstClockTime now = gst_clock_get_time(clock) - base;
        // A late start or a pause moves the schedule on instead of producing a burst.
        if (self->next == GST_CLOCK_TIME_NONE || now > self->next + 4 * self->duration) {
            self->next = now;
        }
        // When next is already due, the frame is pushed at once without waiting.
        if (self->next > now) {
            GstClockID id = gst_clock_new_single_shot_id(clock, base + self->next);
            GST_OBJECT_LOCK(self);
            // Checked after the id is made and before it is published, so an unlock that ran
            // earlier is not missed.
            if (self->flushing) {
                GST_OBJECT_UNLOCK(self);
                gst_clock_id_unref(id);
                gst_object_unref(clock);
                return GST_FLOW_FLUSHING;
            }
            self->clockId = id;
            GST_OBJECT_UNLOCK(self);
            const GstClockReturn waited = gst_clock_id_wait(id, nullptr);
            GST_OBJECT_LOCK(self);
            self->clockId = nullptr;
            GST_OBJECT_UNLOCK(self);
            gst_clock_id_unref(id);
            // Only unlock and unplug unschedule the wait; the unplugged flag tells which one it
            // was.
            if (waited == GST_CLOCK_UNSCHEDULED) {
                gst_object_unref(clock);
                return self->unplugged->load() ? unplugged(self) : GST_FLOW_FLUSHING;
            }
        }
        gst_object_unref(clock);
    } else if (self->next == GST_CLOCK_TIME_NONE) {
        self->next = 0;
    }
    // The copy shares the frame's memory; only the timestamps differ per buffer.
    GstBuffer* out = gst_buffer_copy(self->frame);
    GST_BUFFER_PTS(out) = self->next;
    GST_BUFFER_DURATION(out) = self->duration;
    self->next += self->duration;
    *buffer = out;
    return GST_FLOW_OK;
}

}  // namespace

static void ternbox_test_cam_src_class_init(TernboxTestCamSrcClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->set_property = setProperty;
    object->get_property = getProperty;
    object->finalize = finalize;
    g_object_class_install_property(
        object, PROP_CAPS,
        g_param_spec_boxed("caps", "Caps", "The formats the camera offers", GST_TYPE_CAPS,
                           GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object, PROP_DEVICE_NAME,
        g_param_spec_string("device-name", "Device name", "The camera's name", nullptr,
                            GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object, PROP_REFUSE_FORMATS,
        g_param_spec_boolean("refuse-formats", "Refuse formats", "Fail every negotiation", FALSE,
                             GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object, PROP_EXCLUSIVE,
        g_param_spec_boolean("exclusive", "Exclusive", "Stream to one capture at a time", FALSE,
                             GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, "TernBox test camera", "Source/Video",
                                          "A camera without hardware, for tests", "TernBox");
    GstCaps* any = gst_caps_new_any();
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, any));
    gst_caps_unref(any);

    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    base->get_caps = getCaps;
    base->set_caps = setCaps;
    base->start = start;
    base->stop = stop;
    base->unlock = unlock;
    base->unlock_stop = unlockStop;
    GST_PUSH_SRC_CLASS(klass)->create = create;
}

// Live and in time format, so the base class produces only while playing and timestamps run in
// running time. Each source gets four channels ranging -1000..1000, whose values start at 0 in the
// zero-filled instance.
static void ternbox_test_cam_src_init(TernboxTestCamSrc* self) {
    self->next = GST_CLOCK_TIME_NONE;
    self->duration = GST_SECOND / 30;
    self->unplugged = new std::atomic<bool>(false);
    for (const char* name : kChannelNames) {
        auto* channel =
            GST_COLOR_BALANCE_CHANNEL(g_object_new(GST_TYPE_COLOR_BALANCE_CHANNEL, nullptr));
        channel->label = g_strdup(name);
        channel->min_value = -1000;
        channel->max_value = 1000;
        self->channels = g_list_append(self->channels, channel);
    }
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

// Marks every started source named |name| as unplugged and cancels any clock wait in progress, so
// its create posts the read error now instead of at the next frame. Sources started later are not
// affected.
void ternbox_test_cam_src_unplug(const char* name) {
    std::lock_guard lock(g_liveLock);
    for (TernboxTestCamSrc* self : g_live) {
        if (g_strcmp0(self->deviceName, name) == 0) {
            self->unplugged->store(true);
            GST_OBJECT_LOCK(self);
            // Done under the object lock so the id cannot be released by create while it is
            // unscheduled.
            if (self->clockId != nullptr) {
                gst_clock_id_unschedule(self->clockId);
            }
            GST_OBJECT_UNLOCK(self);
        }
    }
}
