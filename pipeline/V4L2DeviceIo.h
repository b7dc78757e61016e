#pragma once

#include <sys/types.h>

#include <cstddef>

// The calls a writer makes on a video device node. The system's own by default; tests hand
// the writer a stand-in, because a v4l2loopback device cannot be made without root.
class V4L2DeviceIo {
public:
    virtual ~V4L2DeviceIo() = default;

    // As open(2), ioctl(2), write(2) and close(2): -1 with errno set on failure.
    virtual int open(const char* path, int flags) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual ssize_t write(int fd, const void* data, std::size_t bytes) = 0;
    virtual int close(int fd) = 0;

    // The system calls, retried on EINTR.
    static V4L2DeviceIo& system();
};
