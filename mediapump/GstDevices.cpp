#include "GstDevices.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <utility>

#include "DebugOutput.h"

bool ensureGstreamer() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        GError* failure = nullptr;
        ok = gst_init_check(nullptr, nullptr, &failure);
        const mp::ErrorPtr error = mp::adopt(failure);
        if (!ok) {
            debugOutput("MediaPump: GStreamer failed to start: %s\n",
                        error ? error->message : "unknown");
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
    const mp::StringPtr text = mp::adopt(gst_device_get_display_name(device));
    return text ? text.get() : "";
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
    const mp::ObjectPtr<GstDeviceMonitor> monitor = mp::adopt(gst_device_monitor_new());
    if (!monitor || gst_device_monitor_add_filter(monitor.get(), deviceClass, nullptr) == 0) {
        return;
    }
    GList* list = gst_device_monitor_get_devices(monitor.get());
    for (GList* item = list; item != nullptr; item = item->next) {
        mp::DevicePtr device = mp::adopt(GST_DEVICE(item->data));
        if (!cameras || !isOwnOutputCamera(displayName(device.get()))) {
            devices_.push_back(std::move(device));
        }
    }
    g_list_free(list);
    ok_ = true;
}

std::string GstDeviceList::name(size_t index) const {
    return displayName(devices_[index].get());
}
