#pragma once

#include <memory>

#include "PlatformTypes.h"
#include "mediapump/MediaPumpExport.h"

class ISimplyCallBack;
class IFrameTarget;
class IPropertyDialogHandler;

// One capture device, delivering frames of a fixed output size (bottom-up, 32 bits a pixel) to
// an ISimplyCallBack receiver as CB_TYPE_FRAME at no more than 15 a second. A capture that stops
// with an error (device unplugged, format refused) sends CB_TYPE_CAPTURE_ERROR once per Start.
class MEDIAPUMP_EXPORT VideoCapture {
public:
    VideoCapture();
    virtual ~VideoCapture();
    VideoCapture(const VideoCapture&) = delete;
    VideoCapture& operator=(const VideoCapture&) = delete;

    // 0 on success (also when already initialised), -1 on failure.
    int Init(int captureWidth, int captureHeight, int outWidth, int outHeight,
             unsigned int deviceIndex);
    int Start();
    int Stop();
    int UnInit();
    int Advise(ISimplyCallBack* cb);
    // Frames are made straight in the buffers |target| lends, when it lends one; notices and
    // frames it does not take still go to the receiver given to Advise. Null stops lending.
    int AdviseTarget(IFrameTarget* target);
    // Shows the device's own settings through the installed dialog handler.
    void ShowProperty(HWND parent);

    // The program's dialog handler for ShowProperty (not owned; null removes it).
    static void SetPropertyDialogHandler(IPropertyDialogHandler* handler);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
