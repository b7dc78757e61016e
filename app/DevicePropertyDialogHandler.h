#pragma once

#include "mediapump/IPropertyDialogHandler.h"

// Shows the capture library's device settings in the program's own windows. Constructing it
// installs it with the library; destroying it removes it again, so the library never keeps a
// pointer to a handler that is gone. One exists while the application object does.
//
// A non-null parent handle is a window id as QWidget::winId() gives it; an unknown id is treated
// as no parent.
class DevicePropertyDialogHandler final : public IPropertyDialogHandler {
public:
    DevicePropertyDialogHandler();
    ~DevicePropertyDialogHandler();
    DevicePropertyDialogHandler(const DevicePropertyDialogHandler&) = delete;
    DevicePropertyDialogHandler& operator=(const DevicePropertyDialogHandler&) = delete;

    // A modal DevicePropertyDialog at (x, y), relative to the parent when there is one. False off
    // the GUI thread or without an application object.
    bool ShowPropertyPages(HWND parent, int x, int y, const char* caption,
                           IDeviceControls* controls) override;
    // A yes/no message box; false (no) when it cannot be shown.
    bool AskYesNo(HWND parent, const char* caption, const char* text) override;
};
