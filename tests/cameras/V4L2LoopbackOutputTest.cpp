// The v4l2loopback writer against a stand-in of the device nodes: a v4l2loopback module cannot
// be loaded on a test machine, so the stand-in answers the calls the way the module does and
// records every one of them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/videodev2.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CameraTestSupport.h"
#include "FrameConvert.h"
#include "V4L2LoopbackOutput.h"
#include "WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// Device nodes by path: what VIDIOC_QUERYCAP says, and whether VIDIOC_S_FMT is refused.
class DeviceStandIn : public V4L2DeviceIo {
public:
    // card is what QUERYCAP reports as the card name, and deviceCaps becomes its device_caps.
    // refuseFormat makes S_FMT fail with EINVAL.
    struct Node {
        std::string card;
        std::uint32_t deviceCaps;
        bool refuseFormat = false;
    };

    // Nodes are fixed at construction; open() on any other path fails with ENOENT.
    explicit DeviceStandIn(std::map<std::string, Node> nodes) : nodes_(std::move(nodes)) {}

    // Descriptors are handed out from 100 upward and never reused. The " rw" in the log appears
    // only for O_RDWR, so the expected log also checks the access mode.
    int open(const char* path, int flags) override {
        std::lock_guard lock(lock_);
        const auto node = nodes_.find(path);
        if (node == nodes_.end()) {
            errno = ENOENT;
            return -1;
        }
        const int fd = nextFd_++;
        open_[fd] = path;
        log_.push_back(std::string("open ") + path + ((flags & O_ACCMODE) == O_RDWR ? " rw" : ""));
        return fd;
    }

    // Descriptors that are not open get EBADF. Requests other than QUERYCAP, S_FMT and S_PARM fail
    // with ENOTTY and are not logged.
    int ioctl(int fd, unsigned long request, void* argument) override {
        std::lock_guard lock(lock_);
        const auto opened = open_.find(fd);
        if (opened == open_.end()) {
            errno = EBADF;
            return -1;
        }
        const Node& node = nodes_.at(opened->second);
        if (request == VIDIOC_QUERYCAP) {
            auto* caps = static_cast<v4l2_capability*>(argument);
            std::memset(caps, 0, sizeof *caps);
            // The driver name is the same for every node, so nodes differ only in card name and
            // capabilities.
            std::snprintf(reinterpret_cast<char*>(caps->driver), sizeof caps->driver,
                          "v4l2 loopback");
            std::snprintf(reinterpret_cast<char*>(caps->card), sizeof caps->card, "%s",
                          node.card.c_str());
            caps->device_caps = node.deviceCaps;
            // capabilities includes V4L2_CAP_DEVICE_CAPS, which marks device_caps as filled in.
            caps->capabilities = node.deviceCaps | V4L2_CAP_DEVICE_CAPS;
            log_.push_back("QUERYCAP " + opened->second);
            return 0;
        }
        if (request == VIDIOC_S_FMT) {
            auto* format = static_cast<v4l2_format*>(argument);
            log_.push_back("S_FMT " + opened->second);
            // A refused S_FMT is still logged, so the attempt shows in the log.
            if (node.refuseFormat) {
                errno = EINVAL;
                return -1;
            }
            // Only the last accepted format and stream parameters are kept.
            format_ = *format;
            return 0;
        }
        if (request == VIDIOC_S_PARM) {
            parm_ = *static_cast<v4l2_streamparm*>(argument);
            log_.push_back("S_PARM " + opened->second);
            return 0;
        }
        errno = ENOTTY;
        return -1;
    }

    // Each write is kept as one entry, so a test can check that each write holds exactly one
    // picture.
    ssize_t write(int fd, const void* data, std::size_t bytes) override {
        std::lock_guard lock(lock_);
        if (open_.count(fd) == 0) {
            errno = EBADF;
            return -1;
        }
        const auto* begin = static_cast<const std::uint8_t*>(data);
        written_.emplace_back(begin, begin + bytes);
        return ssize_t(bytes);
    }

    // Closing removes the descriptor from open_, which is what openCount() counts. A second close
    // of the same descriptor fails with EBADF.
    int close(int fd) override {
        std::lock_guard lock(lock_);
        const auto opened = open_.find(fd);
        if (opened == open_.end()) {
            errno = EBADF;
            return -1;
        }
        log_.push_back("close " + opened->second);
        open_.erase(opened);
        return 0;
    }

    // Accessors return copies taken under the lock, because the pump's thread can be writing while
    // the test reads.
    std::vector<std::string> log() const {
        std::lock_guard lock(lock_);
        return log_;
    }
    std::vector<std::vector<std::uint8_t>> written() const {
        std::lock_guard lock(lock_);
        return written_;
    }
    std::size_t openCount() const {
        std::lock_guard lock(lock_);
        return open_.size();
    }
    v4l2_format format() const {
        std::lock_guard lock(lock_);
        return format_;
    }
    v4l2_streamparm parm() const {
        std::lock_guard lock(lock_);
        return parm_;
    }

private:
    mutable std::mutex lock_;
    std::map<std::string, Node> nodes_;
    std::map<int, std::string> open_;
    int nextFd_ = 100;
    std::vector<std::string> log_;
    std::vector<std::vector<std::uint8_t>> written_;
    v4l2_format format_{};
    v4l2_streamparm parm_{};
};

// A node with these capabilities is a capture device, not one an output can write to.
constexpr std::uint32_t Capture = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
// What a v4l2loopback node offers before its writer has set a format.
constexpr std::uint32_t Loopback = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING | V4L2_CAP_READWRITE;

// Copies one BGRA picture, 4 bytes a pixel, from a CornerSource under its frame lock.
std::vector<std::uint8_t> cornerCanvas() {
    cameratest::CornerSource source;
    source.lockFrame();
    std::vector<std::uint8_t> canvas(
        source.frameData(), source.frameData() + cameratest::Width * cameratest::Height * 4);
    source.unlockFrame();
    return canvas;
}

TEST(V4L2LoopbackOutput, FindsTheTernBoxDeviceSetsItsFormatAndWritesEveryFrame) {
    // Two nodes say TernBox, but only /dev/video7 is also an output node; the other output node,
    // /dev/video4, has another card name.
    DeviceStandIn devices({{"/dev/video0", {"Integrated Webcam", Capture}},
                           {"/dev/video2", {"TernBox", Capture}},
                           {"/dev/video4", {"Desk loopback", Loopback}},
                           {"/dev/video7", {"TernBox", Loopback}}});
    cameratest::CornerPump pump(15);
    // The device is found and configured in the constructor, before isOpen() is asked.
    auto output = std::make_unique<V4L2LoopbackOutput>(devices, "/dev");
    ASSERT_TRUE(output->isOpen());
    EXPECT_EQ(output->devicePath(), "/dev/video7");

    // Every other node was opened, asked and closed again; the TernBox one stays open.
    const std::vector<std::string> expected{
        "open /dev/video0 rw", "QUERYCAP /dev/video0", "close /dev/video0",
        "open /dev/video2 rw", "QUERYCAP /dev/video2", "close /dev/video2",
        "open /dev/video4 rw", "QUERYCAP /dev/video4", "close /dev/video4",
        "open /dev/video7 rw", "QUERYCAP /dev/video7", "S_FMT /dev/video7",
        "S_PARM /dev/video7"};
    EXPECT_EQ(devices.log(), expected);
    EXPECT_EQ(devices.openCount(), 1u);

    // YUYV takes 2 bytes a pixel: 640 * 2 = 1280 bytes a line, and 640 * 480 * 2 = 614400 bytes an
    // image.
    const v4l2_format format = devices.format();
    EXPECT_EQ(format.type, V4L2_BUF_TYPE_VIDEO_OUTPUT);
    EXPECT_EQ(format.fmt.pix.width, 640u);
    EXPECT_EQ(format.fmt.pix.height, 480u);
    EXPECT_EQ(format.fmt.pix.pixelformat, V4L2_PIX_FMT_YUYV);
    EXPECT_EQ(format.fmt.pix.bytesperline, 1280u);
    EXPECT_EQ(format.fmt.pix.sizeimage, 640u * 480 * 2);
    EXPECT_EQ(format.fmt.pix.field, V4L2_FIELD_NONE);
    // A timeperframe of 1/15 means 15 frames a second.
    const v4l2_streamparm parm = devices.parm();
    EXPECT_EQ(parm.type, V4L2_BUF_TYPE_VIDEO_OUTPUT);
    EXPECT_EQ(parm.parm.output.timeperframe.numerator, 1u);
    EXPECT_EQ(parm.parm.output.timeperframe.denominator, 15u);

    // The output joins the pump only after the checks above, so the log shows opening alone. It is
    // removed again before output.reset() below.
    pump.pump.addOutput(output.get());
    ASSERT_EQ(pump.pump.start(), 0);
    ASSERT_TRUE(waitUntil([&] { return output->stats().framesWritten >= 10; }, 20s, 5ms));
    pump.pump.stop();
    pump.pump.removeOutput(output.get());

    // Each write is one whole YUYV picture: the pump's canvas through the shared conversion.
    std::vector<std::uint8_t> expectedYuyv(640 * 480 * 2);
    convertBgraToYuy2(cornerCanvas().data(), 640, 480, expectedYuyv.data());
    const auto written = devices.written();
    // At least 10 writes, each equal byte for byte to the converted canvas.
    ASSERT_GE(written.size(), 10u);
    for (std::size_t i = 0; i < written.size(); ++i)
        ASSERT_EQ(written[i], expectedYuyv) << "write " << i;

    // Destroying the output must close its device.
    output.reset();
    EXPECT_EQ(devices.openCount(), 0u) << "the device stays open after the output went";
}

// While the pump sends nothing the last frame is written again, so readers keep getting frames.
TEST(V4L2LoopbackOutput, RepeatsTheLastFrameWhileThePumpIdles) {
    DeviceStandIn devices({{"/dev/video1", {"TernBox", Loopback}}});
    V4L2LoopbackOutput output(devices, "/dev");
    ASSERT_TRUE(output.isOpen());
    // Nothing is written before the first frame: there is nothing to repeat.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(V4L2LoopbackOutput::RepeatIntervalMs * 2));
    EXPECT_TRUE(devices.written().empty());

    const std::vector<std::uint8_t> canvas = cornerCanvas();
    // The frame goes to onFrame directly, without a pump. Exactly one fresh frame is written, and
    // every later write is a repeat.
    TickFrame frame;
    frame.reset(canvas.data(), nullptr);
    output.onFrame(frame);
    ASSERT_TRUE(waitUntil([&] { return output.stats().repeats >= 3; }, 20s, 5ms));
    const auto written = devices.written();
    // One fresh write plus at least three repeats, each identical to the first.
    ASSERT_GE(written.size(), 4u);
    for (const auto& frame : written)
        ASSERT_EQ(frame, written.front());
    EXPECT_EQ(output.stats().framesWritten, 1u);
}

// No device labelled TernBox, or one that refuses the format: nothing stays open, nothing is
// written, and the pump runs as before.
TEST(V4L2LoopbackOutput, WithoutAUsableDeviceItDoesNothing) {
    struct Case {
        const char* what;
        std::map<std::string, DeviceStandIn::Node> nodes;
    };
    // "TernBox 2" must not match, so the card name has to be TernBox exactly.
    const Case cases[] = {
        {"no nodes", {}},
        {"only cameras", {{"/dev/video0", {"Integrated Webcam", Capture}}}},
        {"a TernBox camera, not an output", {{"/dev/video3", {"TernBox", Capture}}}},
        {"a near name", {{"/dev/video3", {"TernBox 2", Loopback}}}},
        {"the format refused", {{"/dev/video3", {"TernBox", Loopback, true}}}},
    };
    for (const Case& c : cases) {
        DeviceStandIn devices(c.nodes);
        cameratest::CornerPump pump(30);
        auto output = std::make_unique<V4L2LoopbackOutput>(devices, "/dev");
        EXPECT_FALSE(output->isOpen()) << c.what;
        EXPECT_EQ(output->devicePath(), "") << c.what;
        // An open count of 0 also holds when the format was refused: that node was opened and then
        // closed again.
        EXPECT_EQ(devices.openCount(), 0u) << c.what;
        pump.pump.addOutput(output.get());
        ASSERT_EQ(pump.pump.start(), 0);
        // Three pump ticks with the closed output attached show the pump running on, while no
        // write reaches the devices.
        ASSERT_TRUE(waitUntil([&] { return pump.pump.tickStats().ticks >= 3; }, 20s, 5ms))
            << c.what;
        pump.pump.stop();
        pump.pump.removeOutput(output.get());
        EXPECT_TRUE(devices.written().empty()) << c.what;
    }
}

}  // namespace
