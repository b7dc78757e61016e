#pragma once

#include <gst/gst.h>

#include <string>
#include <vector>

#include "GstHandles.h"

// Starts GStreamer once per process (harmless when the program already did).
bool ensureGstreamer();

// True for a camera that is one of TernBox's own outputs (named "TernBox", or any camera whose
// name holds "virtual"): opening it would make TernBox capture itself.
bool isOwnOutputCamera(const std::string& name);

// The devices of one class ("Video/Source", "Audio/Source") in the order a device index
// counts them; holds one reference to each. Cameras that are TernBox's own outputs are left
// out, so that every device index skips them alike.
class GstDeviceList {
public:
    explicit GstDeviceList(const char* deviceClass);

    bool ok() const { return ok_; }
    size_t size() const { return devices_.size(); }
    GstDevice* at(size_t index) const { return devices_[index].get(); }
    std::string name(size_t index) const;

private:
    std::vector<mp::DevicePtr> devices_;
    bool ok_ = false;
};
