#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "V4L2DeviceIo.h"
#include "VideoOutput.h"

// Carries the pump's frames into a v4l2loopback device labelled "TernBox", for programs that
// only know /dev/video: YUYV at 640 x 480 and 15 frames a second. The device is looked for
// once, at construction; without one the output writes one diagnostic line and does nothing.
// The pump's thread only copies the frame; a writer thread of the output converts and writes
// it, and writes the last frame again while the pump idles, so that readers do not time out.
class V4L2LoopbackOutput : public VideoOutput {
public:
    static constexpr const char* CardLabel = "TernBox";
    static constexpr int Fps = 15;
    static constexpr int HighestDeviceNumber = 63;
    // Longest gap between two writes while the pump sends nothing new.
    static constexpr int RepeatIntervalMs = 200;

    struct Stats {
        std::uint64_t framesWritten = 0;  // new frames, each written once
        std::uint64_t repeats = 0;        // the last frame written again
        std::uint64_t dropped = 0;        // replaced before the writer took them
    };

    // Looks through |deviceFolder|/video0 ... video63 with |io|.
    explicit V4L2LoopbackOutput(V4L2DeviceIo& io = V4L2DeviceIo::system(),
                                std::string deviceFolder = "/dev");
    ~V4L2LoopbackOutput() override;

    void onFrame(TickFrame& frame) override;

    // True while a device takes the frames.
    bool isOpen() const;
    // The device in use, empty when none.
    const std::string& devicePath() const { return devicePath_; }
    Stats stats() const;

private:
    bool findDevice(const std::string& deviceFolder);
    bool setFormat();
    void run();
    void closeDevice();

    V4L2DeviceIo& io_;
    std::string devicePath_;
    int fd_ = -1;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::vector<std::uint8_t> pending_;  // the newest YUY2 picture, guarded by lock_
    bool fresh_ = false;
    bool stopping_ = false;
    Stats stats_;
    std::atomic<std::uint64_t> busyDrops_{0};

    std::vector<std::uint8_t> working_;  // writer thread only
    std::thread writer_;
};
