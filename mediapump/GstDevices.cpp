#include "GstDevices.h"

#include <mutex>

#include "DebugOutput.h"

MEDIAPUMP_NAMESPACE_BEGIN

bool ensureGstreamer() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        ok = gst_init_check(nullptr, nullptr, &error);
        if (!ok) {
            debugOutput("MediaPump: GStreamer failed to start: %s\n",
                        error != nullptr ? error->message : "unknown");
            g_clear_error(&error);
        }
    });
    return ok;
}

GstDeviceList::GstDeviceList(const char* deviceClass) {
    if (!ensureGstreamer()) {
        return;
    }
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    if (monitor == nullptr) {
        return;
    }
    if (gst_device_monitor_add_filter(monitor, deviceClass, nullptr) == 0) {
        gst_object_unref(monitor);
        return;
    }
    GList* list = gst_device_monitor_get_devices(monitor);
    for (GList* item = list; item != nullptr; item = item->next) {
        devices_.push_back(GST_DEVICE(item->data));
    }
    g_list_free(list);
    gst_object_unref(monitor);
    ok_ = true;
}

GstDeviceList::~GstDeviceList() {
    for (GstDevice* device : devices_) {
        gst_object_unref(device);
    }
}

std::string GstDeviceList::name(size_t index) const {
    gchar* text = gst_device_get_display_name(devices_[index]);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

MEDIAPUMP_NAMESPACE_END
