#pragma once

#include <gst/gst.h>

#include <string>
#include <vector>

#include "MediaPumpNamespace.h"

MEDIAPUMP_NAMESPACE_BEGIN

// Starts GStreamer once per process (harmless when the program already did).
bool ensureGstreamer();

// The devices of one class ("Video/Source", "Audio/Source") in the order a device index
// counts them; holds one reference to each.
class GstDeviceList {
public:
    explicit GstDeviceList(const char* deviceClass);
    ~GstDeviceList();
    GstDeviceList(const GstDeviceList&) = delete;
    GstDeviceList& operator=(const GstDeviceList&) = delete;

    bool ok() const { return ok_; }
    size_t size() const { return devices_.size(); }
    GstDevice* at(size_t index) const { return devices_[index]; }
    std::string name(size_t index) const;

private:
    std::vector<GstDevice*> devices_;
    bool ok_ = false;
};

MEDIAPUMP_NAMESPACE_END
