#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "VideoOutput.h"

class VCamChannel;

// Publishes every 24-bit frame of the process-wide pump in the virtual-camera channel, where
// programs outside TernBox read it as a camera.
//
// The channel is written on a thread of this output's own: a reader that holds the channel
// mutex (stopped, in a debugger) delays only the channel, never the pump, the other outputs or
// the GUI waiting for the outputs lock. Frames that come while one is being published replace
// one another; the newest is published next. A pump's shared picture is kept until it is
// published rather than copied.
class VCamOutput : public VideoOutput {
public:
    // The process-wide output; its channel opens with 640 x 480 when it is first asked for.
    static VCamOutput& instance();

    VCamOutput();
    ~VCamOutput() override;

    void onFrame(TickFrame& frame) override;
    void onFrame24(const std::uint8_t* data, int bytes, int width, int height) override;

    // Touched only while no frame is being published (before the first, or by the publisher).
    VCamChannel& channel() { return *channel_; }
    // Why the channel did not open can be read at any time: it is fixed once this is made.
    const VCamChannel& channel() const { return *channel_; }

private:
    void publish();

    std::unique_ptr<VCamChannel> channel_;
    std::mutex lock_;
    std::condition_variable wake_;
    // The next picture: a pump's shared one, or else a copy of one handed to onFrame24.
    std::shared_ptr<const TickPicture> pendingShared_;
    std::vector<std::uint8_t> pending_;
    bool hasPending_ = false;
    bool stopping_ = false;
    std::thread publisher_;
};
