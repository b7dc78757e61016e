/*
 * Wraps one CWebcamCap behind calls that return -1 until Init has succeeded, and shows the
 * device's settings through a dialog handler shared by all instances. ShowProperty looks for a
 * V4L2 node behind the capture; without one it falls back to the color balance of the source
 * element, with one it shows the picture page and then, if the user agrees, the tuner and input
 * pages.
 */
#include "mediapump/VideoCapture.h"

#include <gst/gst.h>

#include <atomic>
#include <string>

#include "CWebcamCap.h"
#include "ColorBalanceControls.h"
#include "DebugOutput.h"
#include "GstHandles.h"
#include "V4L2Controls.h"
#include "mediapump/IPropertyDialogHandler.h"

namespace {

// Process-wide and atomic, so a handler set on one thread is seen by ShowProperty on another;
// while null, no property dialog is shown.
std::atomic<IPropertyDialogHandler*> g_dialogHandler{nullptr};

constexpr const char* kPropertyCaption = "Capture Property";
constexpr const char* kQuestionCaption = "Setting:";
constexpr const char* kTunerQuestion =
    "检测到你的视频捕获设备具有电视调谐器的特征。\n是否对电视调谐器进行更多设置？";
constexpr const char* kCrossbarQuestion =
    "检测到你的视频捕获设备支持多个视频输入源\n(如某些视频采集卡/"
    "视频压缩卡)。\n是否设置视频输入源？";

// The V4L2 node behind a capture device, when it has one.
std::string v4l2Path(GstDevice* device, GstElement* source) {
    std::string path;
    if (device != nullptr) {
        // Device properties are checked first, under either key, and only a value starting with
        // /dev/video counts; the first such key wins.
        if (const mp::StructurePtr props = mp::adopt(gst_device_get_properties(device)); props) {
            for (const char* key : {"device.path", "api.v4l2.path"}) {
                if (const gchar* value = gst_structure_get_string(props.get(), key);
                    value != nullptr && g_str_has_prefix(value, "/dev/video")) {
                    path = value;
                    break;
                }
            }
        }
    }
    // Falls back to the source element's device property, read only when it is a string so the
    // pointer handed to g_object_get matches its type.
    if (path.empty() && source != nullptr &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(source), "device") != nullptr) {
        GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(source), "device");
        if (spec->value_type == G_TYPE_STRING) {
            gchar* text = nullptr;
            g_object_get(source, "device", &text, nullptr);
            const mp::StringPtr value = mp::adopt(text);
            if (value && g_str_has_prefix(value.get(), "/dev/video")) {
                path = value.get();
            }
        }
    }
    return path;
}

}  // namespace

struct VideoCapture::Private {
    std::unique_ptr<CWebcamCap> cap;
};

VideoCapture::VideoCapture() : d(std::make_unique<Private>()) {}

VideoCapture::~VideoCapture() {
    if (d->cap) {
        d->cap->Stop();
        d->cap.reset();
    }
}

// A second Init while a capture exists returns 0 without applying the new sizes or device index; a
// failed Init leaves no capture, so the other calls keep returning -1.
int VideoCapture::Init(int captureWidth, int captureHeight, int outWidth, int outHeight,
                       unsigned int deviceIndex) {
    if (d->cap) {
        return 0;
    }
    auto cap = std::make_unique<CWebcamCap>();
    if (!cap->Init(captureWidth, captureHeight, outWidth, outHeight, deviceIndex)) {
        return -1;
    }
    d->cap = std::move(cap);
    return 0;
}

int VideoCapture::Start() {
    if (!d->cap) {
        return -1;
    }
    d->cap->Run();
    return 0;
}

int VideoCapture::Stop() {
    if (!d->cap) {
        return -1;
    }
    d->cap->Stop();
    return 0;
}

int VideoCapture::UnInit() {
    if (!d->cap) {
        return -1;
    }
    d->cap.reset();
    return 0;
}

int VideoCapture::Advise(ISimplyCallBack* cb) {
    if (!d->cap) {
        return -1;
    }
    d->cap->SetReceiver(cb);
    return 0;
}

int VideoCapture::AdviseTarget(IFrameTarget* target) {
    if (!d->cap) {
        return -1;
    }
    d->cap->SetFrameTarget(target);
    return 0;
}

void VideoCapture::SetPropertyDialogHandler(IPropertyDialogHandler* handler) {
    g_dialogHandler.store(handler);
}

void VideoCapture::ShowProperty(HWND parent) {
    IPropertyDialogHandler* handler = g_dialogHandler.load();
    if (!d->cap || handler == nullptr) {
        return;
    }
    const std::string path = v4l2Path(d->cap->device(), d->cap->source());
    if (path.empty()) {
        ColorBalanceControls controls(d->cap->source());
        if (controls.usable()) {
            handler->ShowPropertyPages(parent, 30, 30, kPropertyCaption, &controls);
        } else {
            debugOutput("VideoCapture->ShowProperty: the device has no settings\n");
        }
        return;
    }
    // Each page opens its own descriptor on the node and closes it on leaving scope. A picture
    // page that cannot open, or a false return from the handler, ends the sequence before the
    // tuner and input questions.
    V4L2Controls picture(path, V4L2Controls::Page::Picture);
    if (!picture.isOpen() ||
        !handler->ShowPropertyPages(parent, 30, 30, kPropertyCaption, &picture)) {
        return;
    }
    if (picture.hasTuner() && handler->AskYesNo(parent, kQuestionCaption, kTunerQuestion)) {
        V4L2Controls tuner(path, V4L2Controls::Page::Tuner);
        handler->ShowPropertyPages(parent, 30, 30, kPropertyCaption, &tuner);
    }
    // The input question is asked only when there is more than one input to choose from.
    if (picture.inputCount() > 1 &&
        handler->AskYesNo(parent, kQuestionCaption, kCrossbarQuestion)) {
        V4L2Controls inputs(path, V4L2Controls::Page::Inputs);
        handler->ShowPropertyPages(parent, 30, 30, kPropertyCaption, &inputs);
    }
}
