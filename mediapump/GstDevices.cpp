#include "GstDevices.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "DebugOutput.h"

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

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string displayName(GstDevice* device) {
    gchar* text = gst_device_get_display_name(device);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

}  // namespace

bool isOwnOutputCamera(const std::string& name) {
    const std::string lower = lowerCase(name);
    return lower == "ternbox" || lower.find("virtual") != std::string::npos;
}

GstDeviceList::GstDeviceList(const char* deviceClass) {
    const bool cameras = std::strncmp(deviceClass, "Video/", 6) == 0;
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
        GstDevice* device = GST_DEVICE(item->data);
        if (cameras && isOwnOutputCamera(displayName(device))) {
            gst_object_unref(device);
            continue;
        }
        devices_.push_back(device);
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
    return displayName(devices_[index]);
}
