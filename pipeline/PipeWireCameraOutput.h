#pragma once

#include <cstdint>
#include <memory>

#include "VideoOutput.h"

// Offers the pump's frames to every PipeWire client as a camera: a video source node named
// "TernBox" at 640 x 480 and 15 frames a second, in I420, YUY2, NV12 or BGRx, whichever a client
// takes (one fixed format per entry, YUV as BT.601 limited range). The pump's thread takes the
// negotiated layout from the tick, sharing its conversion with other outputs, copies it and
// wakes PipeWire's thread, which copies it into a free buffer; a frame that finds no free buffer
// is dropped, never waited for.
// Without a PipeWire daemon the output writes one diagnostic line and keeps trying quietly,
// so that the node appears when a daemon starts and comes back after the daemon restarts.
class PipeWireCameraOutput : public VideoOutput {
public:
    static constexpr const char* NodeName = "ternbox-camera";
    static constexpr const char* NodeDescription = "TernBox";
    static constexpr int Fps = 15;

    // Counted since construction; read from any thread.
    struct Stats {
        std::uint64_t framesSent = 0;     // converted into a buffer and queued
        std::uint64_t framesDropped = 0;  // no free buffer, or the hand-over was busy
        std::uint64_t connections = 0;    // times the node was put in place on a daemon
    };

    PipeWireCameraOutput();
    ~PipeWireCameraOutput() override;

    void onFrame(TickFrame& frame) override;

    // True while a daemon holds the node.
    bool isConnected() const;
    // True while a client takes frames.
    bool isStreaming() const;
    Stats stats() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
