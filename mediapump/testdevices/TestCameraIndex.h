#pragma once

#include <string>

#include "mediapump/CEnumerator.h"

// The capture-device index (counted from 0, as cameras are opened) of the camera called
// |name|, or -1 when no such camera is listed.
inline int cameraIndexOf(const std::string& name) {
    CEnumerator enumerator;
    if (enumerator.EnumerateVideoDevice() != 0)
        return -1;
    for (int i = 1; i <= enumerator.GetMaxVideoDevice(); ++i) {
        unsigned char buffer[CEnumerator::kNameSize] = {};
        if (enumerator.GetVideoDeviceInfo(i, buffer, sizeof buffer) == 0 &&
            name == reinterpret_cast<const char*>(buffer))
            return i - 1;
    }
    return -1;
}
