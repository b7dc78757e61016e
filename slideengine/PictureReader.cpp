/*
 * Turns a picture file, or bytes already in memory, into an 8-bit four-channel image, or into an
 * empty one. readBgra chains readFile, which takes in a whole regular file of bounded size, and
 * decodeBgra, which checks the parsed header for a complete known format and a bounded pixel count
 * before decoding anything. JPEG data goes to JpegDecoder; other formats go to OpenCV's imdecode
 * and then to toBgra8. Refusals go through refuse, which logs the reason and also stores it when
 * whyNot is given.
 */
#include "PictureReader.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "DebugOutput.h"
#include "JpegDecoder.h"
#include "PictureHeader.h"

namespace {

// Closes the descriptor whichever path readFile returns by; copying is deleted so that it is
// closed only once.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Says why a picture is refused: to the debug output, and to the caller when it asks.
void refuse(std::string* whyNot, const char* name, std::string reason) {
    debugOutput("PictureReader: %s: %s", name, reason.c_str());
    if (whyNot)
        *whyNot = std::move(reason);
}

// Built as refuse's argument before anything is logged, so errno still holds the value from the
// call that failed.
std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

bool PictureReader::readFile(const std::string& path, std::vector<std::uint8_t>& bytes,
                             std::string* whyNot) {
    int raw;
    // Non-blocking so that a FIFO or device given as a picture cannot hang the slideshow.
    do {
        // open is tried again when a signal interrupts it (EINTR); any other failure is refused
        // with the system's text.
        raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        refuse(whyNot, path.c_str(), systemError("cannot open"));
        return false;
    }
    FileDescriptor fd(raw);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        refuse(whyNot, path.c_str(), systemError("cannot look at the file"));
        return false;
    }
    // fstat on the open descriptor describes the very file being read; the cast to unsigned comes
    // only after the size is known to be positive.
    if (!S_ISREG(info.st_mode) || info.st_size <= 0 ||
        std::uint64_t(info.st_size) > PictureReader::MaxFileBytes) {
        refuse(whyNot, path.c_str(),
               "no regular file of 1 to " + std::to_string(PictureReader::MaxFileBytes) + " bytes");
        return false;
    }
    bytes.resize(std::size_t(info.st_size));
    std::size_t done = 0;
    // read can return fewer bytes than asked for, so the loop resumes at |done|; EINTR is retried,
    // and 0 means the file ended early.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            refuse(whyNot, path.c_str(), systemError("cannot read"));
            return false;
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    // A file that shrank after fstat leaves only the bytes actually read; one that grew gives only
    // its first st_size bytes.
    bytes.resize(done);
    return true;
}

namespace {

// 16-bit values are divided by 256 (32768 becomes 128), and floats from 0 to 1 are multiplied by
// 255 (0.2 becomes 51); other depths, and channel counts other than 1, 3 and 4, give an empty
// image.
cv::Mat toBgra8(const cv::Mat& decoded) {
    cv::Mat eight;
    switch (decoded.depth()) {
        case CV_8U:
            eight = decoded;
            break;
        case CV_16U:
            decoded.convertTo(eight, CV_8U, 1.0 / 256.0);
            break;
        case CV_32F:
        case CV_64F:
            decoded.convertTo(eight, CV_8U, 255.0);
            break;
        default:
            return {};
    }
    cv::Mat bgra;
    switch (eight.channels()) {
        case 1:
            cv::cvtColor(eight, bgra, cv::COLOR_GRAY2BGRA);
            break;
        case 3:
            cv::cvtColor(eight, bgra, cv::COLOR_BGR2BGRA);
            break;
        case 4:
            bgra = eight.isContinuous() ? eight : eight.clone();
            break;
        default:
            return {};
    }
    return bgra;
}

}  // namespace

cv::Mat PictureReader::readBgra(const std::string& utf8Path, cv::Size atLeast,
                                std::string* whyNot) {
    std::vector<std::uint8_t> bytes;
    if (!readFile(utf8Path, bytes, whyNot))
        return {};
    return decodeBgra(bytes.data(), bytes.size(), utf8Path.c_str(), atLeast, whyNot);
}

cv::Mat PictureReader::decodeBgra(const std::uint8_t* data, std::size_t size, const char* name,
                                  cv::Size atLeast, std::string* whyNot) {
    // The bound keeps |size| within the int column count of the Mat that wraps the data below.
    if (!data || size == 0 || size > std::size_t(INT32_MAX)) {
        refuse(whyNot, name, "no picture data");
        return {};
    }
    const PictureHeader header = PictureHeader::parse(data, size);
    if (header.format == PictureHeader::Format::Unknown || !header.complete) {
        refuse(whyNot, name, "no complete picture file");
        return {};
    }
    // Divided, not multiplied: both sides come from the file and their product can overflow.
    if (header.width <= 0 || header.height <= 0 || header.width > MaxPixels / header.height) {
        // For example 8192 x 8192 equals MaxPixels and passes, while 8193 x 8192 fails because
        // MaxPixels / 8192 is 8192.
        refuse(whyNot, name,
               std::to_string(header.width) + " x " + std::to_string(header.height) +
                   " pixels, outside 1 to " + std::to_string(MaxPixels));
        return {};
    }
    try {
        // JpegDecoder gets |atLeast|, and its result is returned as it is, without going through
        // toBgra8.
        if (header.format == PictureHeader::Format::Jpeg) {
            std::string reason;
            cv::Mat decoded = JpegDecoder::decodeBgra(data, size, atLeast, &reason);
            if (decoded.empty())
                refuse(whyNot, name, reason);
            return decoded;
        }
        const cv::Mat decoded = cv::imdecode(
            cv::Mat(1, int(size), CV_8U, const_cast<std::uint8_t*>(data)), cv::IMREAD_UNCHANGED);
        // Checked again because imdecode reads the data itself and does not go by the header's
        // width and height.
        if (decoded.empty() || std::int64_t(decoded.total()) > MaxPixels) {
            refuse(whyNot, name, "cannot decode the picture");
            return {};
        }
        return toBgra8(decoded);
    } catch (const cv::Exception& e) {
        refuse(whyNot, name, std::string("cannot decode the picture: ") + e.what());
    } catch (const std::bad_alloc&) {
        refuse(whyNot, name, "out of memory decoding the picture");
    }
    return {};
}
