/*
 * Maps an existing shared-memory object read-only and whole, after checking that it is this user's
 * and private, and keeps its descriptor open beside the view. read() copies through that
 * descriptor rather than the view, and isCurrent() asks whether the name still leads to it. Every
 * failure goes through fail(), which drops the mapping but keeps the name and the error.
 */
#include "CSFMClient.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "ShmHelpers.h"

CSFMClient::~CSFMClient() {
    close();
}

// Closing first means a failed open never leaves an earlier mapping or error behind.
const std::uint8_t* CSFMClient::open(const char* name) {
    close();
    name_ = name ? name : DefaultName;
    posixName_ = shm::posixName(name_.c_str());
    mappingFd_.reset(shm::open(posixName_, O_RDONLY, 0));
    if (!mappingFd_.valid())
        return fail(errno, shm::errorText("cannot open shared memory", posixName_, errno));
    std::string foreign;
    if (const int error = shm::checkPrivate(mappingFd_.get(), posixName_, foreign))
        return fail(error, foreign);
    struct stat info {};
    if (::fstat(mappingFd_.get(), &info) != 0)
        return fail(errno, shm::errorText("cannot inspect shared memory", posixName_, errno));
    if (info.st_size <= 0)
        return fail(ENODATA, shm::errorText("empty shared memory", posixName_, ENODATA));
    // Maps the size found at this moment; a writer that grows the object later is not reached past
    // size_.
    void* view = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, mappingFd_.get(), 0);
    if (view == MAP_FAILED)
        return fail(errno, shm::errorText("cannot map shared memory", posixName_, errno));
    view_ = static_cast<const std::uint8_t*>(view);
    size_ = size_t(info.st_size);
    opened_ = true;
    return view_;
}

void CSFMClient::close() {
    if (view_)
        ::munmap(const_cast<std::uint8_t*>(view_), size_);
    view_ = nullptr;
    size_ = 0;
    mappingFd_.reset();
    name_.clear();
    posixName_.clear();
    opened_ = false;
    errorCode_ = 0;
    errorText_.clear();
}

// Loops over short reads and EINTR, and stops when pread returns 0 at the end or fails. Example: a
// 100-byte object read at offset 90 for 20 bytes gives 10, then 0, so 10 is returned.
std::size_t CSFMClient::read(std::size_t offset, void* dest, std::size_t bytes) const {
    if (!mappingFd_.valid() || !dest)
        return 0;
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pread(mappingFd_.get(), static_cast<std::uint8_t*>(dest) + done,
                                  bytes - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    return done;
}

bool CSFMClient::isCurrent() const {
    return mappingFd_.valid() && shm::refersTo(posixName_, mappingFd_.get());
}

const std::uint8_t* CSFMClient::fail(int code, std::string text) {
    // close() clears name_ and the error fields, so the name is saved first and the error is set
    // only after close().
    const std::string name = name_;
    close();
    name_ = name;
    errorCode_ = code;
    errorText_ = std::move(text);
    return nullptr;
}
