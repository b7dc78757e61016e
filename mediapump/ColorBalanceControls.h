/*
 * Adapts a source element's colour-balance channels to IDeviceControls. Construction captures the
 * interface and channel list once, and every later call addresses channels by their position in
 * that list.
 */
#pragma once

#include <gst/gst.h>
#include <gst/video/colorbalance.h>

#include "GstHandles.h"
#include "mediapump/IPropertyDialogHandler.h"

// The picture controls of a source element that offers GStreamer's colour-balance interface
// (for devices without a V4L2 node).
class ColorBalanceControls : public IDeviceControls {
public:
    explicit ColorBalanceControls(GstElement* source);
    // Copying is disabled because the object holds an interface reference and a raw list pointer.
    ColorBalanceControls(const ColorBalanceControls&) = delete;
    ColorBalanceControls& operator=(const ColorBalanceControls&) = delete;

    // An element without channels counts as unusable, since an empty list leaves channels_ null.
    bool usable() const { return balance_ && channels_ != nullptr; }

    int GetControlCount() override;
    bool GetControl(int index, DeviceControl* control) override;
    bool GetMenuEntry(int index, int value, char* buffer, int size) override;
    bool GetValue(int index, int* value) override;
    bool SetValue(int index, int value) override;

private:
    GstColorBalanceChannel* channel(int index) const;

    mp::ObjectPtr<GstColorBalance> balance_;
    // Only read here; no member of this class frees it.
    const GList* channels_ = nullptr;
};
