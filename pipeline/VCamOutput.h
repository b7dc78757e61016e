#pragma once

#include <memory>

#include "VideoOutput.h"

class VCamChannel;

// Publishes every 24-bit frame of the process-wide pump in the virtual-camera channel, where
// programs outside TernBox read it as a camera.
class VCamOutput : public VideoOutput {
public:
    // The process-wide output; its channel opens with 640 x 480 when it is first asked for.
    static VCamOutput& instance();

    VCamOutput();
    ~VCamOutput() override;

    void onFrame24(const std::uint8_t* data, int bytes, int width, int height) override;

    VCamChannel& channel() { return *channel_; }

private:
    std::unique_ptr<VCamChannel> channel_;
};
