#include "PictureReader.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "DebugOutput.h"
#include "PictureHeader.h"

namespace {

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

}  // namespace

bool PictureReader::readFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    int raw;
    // Non-blocking so that a FIFO or device given as a picture cannot hang the slideshow.
    do {
        raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        debugOutput("PictureReader: cannot open %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    FileDescriptor fd(raw);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        debugOutput("PictureReader: cannot stat %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode) || info.st_size <= 0 ||
        std::uint64_t(info.st_size) > PictureReader::MaxFileBytes) {
        debugOutput("PictureReader: %s is no regular file of 1 to %zu bytes", path.c_str(),
                    PictureReader::MaxFileBytes);
        return false;
    }
    bytes.resize(std::size_t(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            debugOutput("PictureReader: cannot read %s: %s", path.c_str(), std::strerror(errno));
            return false;
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    bytes.resize(done);
    return true;
}

namespace {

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

cv::Mat PictureReader::readBgra(const std::string& utf8Path) {
    std::vector<std::uint8_t> bytes;
    if (!readFile(utf8Path, bytes))
        return {};
    return decodeBgra(bytes.data(), bytes.size(), utf8Path.c_str());
}

cv::Mat PictureReader::decodeBgra(const std::uint8_t* data, std::size_t size, const char* name) {
    if (!data || size == 0 || size > std::size_t(INT32_MAX))
        return {};
    const PictureHeader header = PictureHeader::parse(data, size);
    if (header.format == PictureHeader::Format::Unknown || !header.complete) {
        debugOutput("PictureReader: %s is no complete picture file", name);
        return {};
    }
    // Divided, not multiplied: both sides come from the file and their product can overflow.
    if (header.width <= 0 || header.height <= 0 || header.width > MaxPixels / header.height) {
        debugOutput("PictureReader: %s has %lld x %lld pixels, outside 1 to %lld", name,
                    static_cast<long long>(header.width), static_cast<long long>(header.height),
                    static_cast<long long>(MaxPixels));
        return {};
    }
    try {
        const cv::Mat decoded = cv::imdecode(
            cv::Mat(1, int(size), CV_8U, const_cast<std::uint8_t*>(data)), cv::IMREAD_UNCHANGED);
        if (decoded.empty() || std::int64_t(decoded.total()) > MaxPixels) {
            debugOutput("PictureReader: cannot decode %s", name);
            return {};
        }
        return toBgra8(decoded);
    } catch (const cv::Exception& e) {
        debugOutput("PictureReader: cannot decode %s: %s", name, e.what());
    } catch (const std::bad_alloc&) {
        debugOutput("PictureReader: out of memory decoding %s", name);
    }
    return {};
}
