/*
 * Finds a loopback output node by its card label, sets YUYV at canvas size and starts a writer
 * thread. onFrame, on the pump's thread, fetches the tick's YUY2 layout, copies it into pending_
 * under a try-lock and wakes the writer. run swaps pending_ with working_ and writes outside the
 * lock, repeating the last frame after each quiet interval. The buffers are sized before the
 * thread starts, and the destructor joins the thread before closing the descriptor.
 */
#include "V4L2LoopbackOutput.h"

#include <fcntl.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "Canvas.h"
#include "DebugOutput.h"

namespace {

constexpr std::size_t Yuyv422Bytes = std::size_t(Canvas::Width) * Canvas::Height * 2;

std::string cardOf(const v4l2_capability& caps) {
    // The card field need not end in a NUL, so its length is bounded by the field size.
    const char* card = reinterpret_cast<const char*>(caps.card);
    return std::string(card, strnlen(card, sizeof caps.card));
}

bool takesOutput(const v4l2_capability& caps) {
    // device_caps describes the opened node itself and is valid only when V4L2_CAP_DEVICE_CAPS is
    // set; otherwise the whole device's capabilities decide.
    const std::uint32_t device =
        (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
    return (device & V4L2_CAP_VIDEO_OUTPUT) != 0;
}

}  // namespace

V4L2LoopbackOutput::V4L2LoopbackOutput(V4L2DeviceIo& io, std::string deviceFolder) : io_(io) {
    // On either failure no thread is started, so onFrame returns at once for the object's whole
    // lifetime.
    if (!findDevice(deviceFolder)) {
        debugOutput("V4L2LoopbackOutput: no v4l2loopback device labelled \"%s\"", CardLabel);
        return;
    }
    if (!setFormat()) {
        closeDevice();
        return;
    }
    pending_.resize(Yuyv422Bytes);
    working_.resize(Yuyv422Bytes);
    debugOutput("V4L2LoopbackOutput: writing to %s", devicePath_.c_str());
    writer_ = std::thread([this] { run(); });
}

V4L2LoopbackOutput::~V4L2LoopbackOutput() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable())
        writer_.join();
    closeDevice();
}

bool V4L2LoopbackOutput::findDevice(const std::string& deviceFolder) {
    // The first node in number order that answers QUERYCAP with the label and output capability
    // wins; every other opened descriptor is closed again.
    for (int number = 0; number <= HighestDeviceNumber; ++number) {
        const std::string path = deviceFolder + "/video" + std::to_string(number);
        const int fd = io_.open(path.c_str(), O_RDWR);
        if (fd < 0)
            continue;
        v4l2_capability caps{};
        if (io_.ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0 && cardOf(caps) == CardLabel &&
            takesOutput(caps)) {
            fd_ = fd;
            devicePath_ = path;
            return true;
        }
        io_.close(fd);
    }
    return false;
}

bool V4L2LoopbackOutput::setFormat() {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    format.fmt.pix.width = Canvas::Width;
    format.fmt.pix.height = Canvas::Height;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    format.fmt.pix.bytesperline = Canvas::Width * 2;
    format.fmt.pix.sizeimage = Yuyv422Bytes;
    format.fmt.pix.colorspace = V4L2_COLORSPACE_SMPTE170M;
    // S_FMT writes back into format what the driver chose, which the next check compares.
    if (io_.ioctl(fd_, VIDIOC_S_FMT, &format) != 0) {
        debugOutput("V4L2LoopbackOutput: %s refuses YUYV %d x %d: %s", devicePath_.c_str(),
                    Canvas::Width, Canvas::Height, std::strerror(errno));
        return false;
    }
    // The driver may have settled on something else; the frames are written as set here.
    if (format.fmt.pix.width != Canvas::Width || format.fmt.pix.height != Canvas::Height ||
        format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV ||
        format.fmt.pix.sizeimage < Yuyv422Bytes) {
        debugOutput("V4L2LoopbackOutput: %s settled on %u x %u, not YUYV %d x %d",
                    devicePath_.c_str(), format.fmt.pix.width, format.fmt.pix.height, Canvas::Width,
                    Canvas::Height);
        return false;
    }
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    parm.parm.output.timeperframe.numerator = 1;
    parm.parm.output.timeperframe.denominator = Fps;
    // Readers learn the rate from it; a device that ignores it still takes the frames.
    if (io_.ioctl(fd_, VIDIOC_S_PARM, &parm) != 0)
        debugOutput("V4L2LoopbackOutput: %s keeps its own frame rate: %s", devicePath_.c_str(),
                    std::strerror(errno));
    return true;
}

// A second call does nothing more, since fd_ is -1 after the first.
void V4L2LoopbackOutput::closeDevice() {
    if (fd_ >= 0)
        io_.close(fd_);
    fd_ = -1;
    devicePath_.clear();
}

// The tick's YUY2 picture is shared with any other output that wants it; only a copy is made
// on the pump's thread.
void V4L2LoopbackOutput::onFrame(TickFrame& frame) {
    if (!writer_.joinable())
        return;
    const std::uint8_t* yuyv = frame.layout(TickFrame::Layout::Yuy2);
    if (yuyv == nullptr)
        return;
    {
        // The try-lock keeps the pump from waiting on the writer; a frame that finds the lock
        // taken is counted in busyDrops_ outside the lock, hence the atomic.
        std::unique_lock lock(lock_, std::try_to_lock);
        if (!lock.owns_lock()) {
            busyDrops_.fetch_add(1);
            return;
        }
        // The writer never took the previous frame, so it counts as dropped when this one
        // overwrites it.
        if (fresh_)
            ++stats_.dropped;
        std::memcpy(pending_.data(), yuyv, pending_.size());
        fresh_ = true;
    }
    wake_.notify_one();
}

void V4L2LoopbackOutput::run() {
    bool haveFrame = false;
    std::unique_lock lock(lock_);
    while (!stopping_) {
        // wait_for returns false only when the interval passed with no new frame and no stop; that
        // case repeats the last frame, or does nothing before the first.
        const bool woken = wake_.wait_for(lock, std::chrono::milliseconds(RepeatIntervalMs),
                                          [this] { return fresh_ || stopping_; });
        if (stopping_)
            break;
        const bool repeat = !woken;
        if (repeat && !haveFrame)
            continue;
        if (!repeat) {
            // Swapping hands the writer the new picture and gives pending_ the old buffer to
            // overwrite, with no allocation or copy.
            pending_.swap(working_);
            fresh_ = false;
        }
        // The write runs unlocked so onFrame can store the next picture meanwhile; errno is saved
        // before relocking can change it.
        lock.unlock();
        haveFrame = true;
        const ssize_t written = io_.write(fd_, working_.data(), working_.size());
        const int error = errno;
        lock.lock();
        // Short writes and other errors are neither counted nor fatal; only these three errors end
        // the thread.
        if (written == ssize_t(working_.size())) {
            ++(repeat ? stats_.repeats : stats_.framesWritten);
        } else if (written < 0 && (error == ENODEV || error == EBADF || error == EIO)) {
            debugOutput("V4L2LoopbackOutput: %s went away: %s", devicePath_.c_str(),
                        std::strerror(error));
            break;
        }
    }
}

bool V4L2LoopbackOutput::isOpen() const {
    return fd_ >= 0;
}

V4L2LoopbackOutput::Stats V4L2LoopbackOutput::stats() const {
    std::lock_guard lock(lock_);
    Stats stats = stats_;
    // Busy drops are kept apart from stats_ and are added in only here.
    stats.dropped += busyDrops_.load();
    return stats;
}
