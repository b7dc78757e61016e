/*
 * Backs the device calls with the POSIX functions, retrying open, ioctl and write while they fail
 * with EINTR.
 */
#include "V4L2DeviceIo.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace {

class SystemDeviceIo final : public V4L2DeviceIo {
public:
    int open(const char* path, int flags) override {
        int fd;
        do {
            // O_CLOEXEC is added to every open, so the descriptor is not inherited by programs
            // this process executes.
            fd = ::open(path, flags | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        return fd;
    }
    int ioctl(int fd, unsigned long request, void* argument) override {
        int result;
        do {
            result = ::ioctl(fd, request, argument);
        } while (result < 0 && errno == EINTR);
        return result;
    }
    ssize_t write(int fd, const void* data, std::size_t bytes) override {
        ssize_t written;
        do {
            written = ::write(fd, data, bytes);
        } while (written < 0 && errno == EINTR);
        return written;
    }
    int close(int fd) override { return ::close(fd); }
};

}  // namespace

V4L2DeviceIo& V4L2DeviceIo::system() {
    // Constructed once, on first call, and shared by every caller.
    static SystemDeviceIo io;
    return io;
}
