#pragma once

#include "PlatformTypes.h"
#include "mediapump/MediaPumpExport.h"

// One adjustable setting of a capture device (a picture control, the video input, the tuner
// frequency), as the program's settings dialog shows it.
struct DeviceControl {
    enum Kind : int { Integer = 0, Boolean = 1, Menu = 2, Button = 3 };
    unsigned int id;
    char name[64];
    int kind;
    int minimum;
    int maximum;
    int step;
    int defaultValue;
};

// The settings of one page of a device's dialog. Values are read and written on the device at
// once; the object is valid only during the handler call that receives it.
class MEDIAPUMP_EXPORT IDeviceControls {
public:
    virtual int GetControlCount() = 0;
    virtual bool GetControl(int index, DeviceControl* control) = 0;
    // The name of menu entry |value| of a Menu control (false when it has none).
    virtual bool GetMenuEntry(int index, int value, char* buffer, int size) = 0;
    virtual bool GetValue(int index, int* value) = 0;
    virtual bool SetValue(int index, int value) = 0;

protected:
    ~IDeviceControls() = default;
};

// Installed by the program (VideoCapture::SetPropertyDialogHandler) to show device settings;
// MediaPump itself never opens a window. Both calls run on the thread of ShowProperty.
class MEDIAPUMP_EXPORT IPropertyDialogHandler {
public:
    // Shows one modal settings dialog; returns false if it could not be shown.
    virtual bool ShowPropertyPages(HWND parent, int x, int y, const char* caption,
                                   IDeviceControls* controls) = 0;
    // A yes/no question; true for yes.
    virtual bool AskYesNo(HWND parent, const char* caption, const char* text) = 0;

protected:
    ~IPropertyDialogHandler() = default;
};
