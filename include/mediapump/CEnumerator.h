#pragma once

#include <memory>

#include "PlatformTypes.h"
#include "mediapump/MediaPumpExport.h"

// Names of the video and audio input devices and of the legacy capture drivers, in the order
// capture devices are opened by index.
class MEDIAPUMP_EXPORT CEnumerator {
public:
    CEnumerator();
    virtual ~CEnumerator();
    CEnumerator(const CEnumerator&) = delete;
    CEnumerator& operator=(const CEnumerator&) = delete;

    virtual int EnumerateAudioDevice();
    virtual int EnumerateVideoDevice();
    virtual int GetMaxVideoDevice();
    virtual int GetMaxAudioDevice();
    // |index| counts from 1.
    virtual int GetVideoDeviceInfo(int index, unsigned char* buffer, int size);
    virtual int GetAudioDeviceInfo(int index, unsigned char* buffer, int size);
    virtual int VFWGetVideoCapDriverCount();
    virtual int VFWGetVideoCapDriverName(int index, unsigned char* buffer, int size);
    virtual int VFWTestDriver(HWND parent, int index);

    static constexpr int kNameSize = 128;
    static constexpr int kMaxVideoDevices = 10;
    static constexpr int kMaxAudioDevices = 5;
    static constexpr int kMaxDrivers = 10;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
