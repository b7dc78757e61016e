#pragma once

#include "VideoMediaType.h"

// Receives every sample the camera renderer gets, on the streaming thread. |data| is valid only
// during the call and must not be written.
class IVRenderCallBack {
public:
    virtual void SampleCallBack(const unsigned char* data, long length,
                                const VideoMediaType* type) = 0;
    virtual ~IVRenderCallBack() = default;
};
