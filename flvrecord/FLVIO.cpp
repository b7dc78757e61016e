/*
 * Wraps a POSIX descriptor for the recording. open creates or truncates the file, and write loops
 * until every byte is written or a failure sets failed_. After a failure no further bytes are
 * written until the next open clears the flag.
 */
#include "FLVIO.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "DebugOutput.h"

FLVIO::~FLVIO() {
    close();
}

bool FLVIO::open(const std::string& path) {
    close();
    int fd;
    do {
        // Retried on EINTR, so a signal arriving during open does not fail the recording.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        debugOutput("FLVIO::open: %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    fd_ = fd;
    failed_ = false;
    return true;
}

std::int64_t FLVIO::write(const void* bytes, std::int64_t n) {
    if (fd_ < 0 || failed())
        return 0;
    const char* p = static_cast<const char*>(bytes);
    std::int64_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd_, p + done, size_t(n - done));
        if (w < 0 && errno == EINTR)
            continue;
        // A write of zero bytes makes no progress, so it counts as an error rather than looping
        // forever.
        if (w <= 0) {
            debugOutput("FLVIO::write: %s", w < 0 ? std::strerror(errno) : "nothing written");
            failed_ = true;
            break;
        }
        done += w;
    }
    return done;
}

std::int64_t FLVIO::seek(std::int64_t pos) {
    if (fd_ < 0)
        return -1;
    return ::lseek(fd_, off_t(pos), SEEK_SET);
}

std::int64_t FLVIO::tell() {
    if (fd_ < 0)
        return -1;
    return ::lseek(fd_, 0, SEEK_CUR);
}

void FLVIO::close() {
    if (fd_ < 0)
        return;
    // A close interrupted by a signal has still released the descriptor on Linux: no retry.
    if (::close(fd_) != 0)
        debugOutput("FLVIO::close: %s", std::strerror(errno));
    fd_ = -1;
}
