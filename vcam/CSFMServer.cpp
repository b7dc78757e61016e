/*
 * Creates and maps the writer's side of a named mapping: a fresh owner-only shared-memory object
 * taken with O_EXCL or, when a file path was given, that file. Either one is held under an
 * exclusive lock and mapped read-write at size_ bytes. create() picks the path, both paths end in
 * mapView(), and on failure create() closes everything but keeps the error. restoreSize() and
 * write() guard a view whose object another program may shrink or unlink, remake() builds it
 * again, and close() unlinks only a name this object made.
 */
#include "CSFMServer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "DebugOutput.h"
#include "SharedAccess.h"
#include "ShmHelpers.h"

namespace {

// Each round either creates the name or clears one stale object out of its way; more rounds
// are needed only while other writers race for the same name.
constexpr int CreateRounds = 4;

}  // namespace

CSFMServer::CSFMServer() {
    create(DefaultName, DefaultSize);
}

// filePath_ is set only here and close() leaves it alone, so every later create() and remake()
// uses the same backing file.
CSFMServer::CSFMServer(Deferred, const char* filePath) : filePath_(filePath ? filePath : "") {}

CSFMServer::~CSFMServer() {
    close();
}

bool CSFMServer::create(const char* name, int size) {
    if (created_)
        close();
    errorCode_ = 0;
    errorText_.clear();
    name_ = name ? name : DefaultName;
    // Example: create(nullptr, 0) asks for "_SFM_OBJ_" with 65536 bytes, while a negative size
    // fails with EINVAL before anything is opened.
    size_ = size == 0 ? DefaultSize : size;
    if (size_ < 0)
        return fail(EINVAL, shm::errorText("invalid size for shared memory", name_, EINVAL));
    // close() wipes errorCode_ and errorText_ and unlinks a name this object made, so the error is
    // saved around it.
    if (!(filePath_.empty() ? createShared() : createFileBacked())) {
        const int code = errorCode_;
        std::string text = std::move(errorText_);
        close();
        errorCode_ = code;
        errorText_ = std::move(text);
        return false;
    }
    created_ = true;
    return true;
}

bool CSFMServer::createShared() {
    posixName_ = shm::posixName(name_.c_str());
    for (int round = 0; round < CreateRounds; ++round) {
        // O_EXCL lets only one writer make the object under the name; a name that already exists
        // falls through to the stale check below.
        UniqueFd fresh(shm::open(posixName_, O_RDWR | O_CREAT | O_EXCL, 0600));
        if (fresh.valid()) {
            ownsName_ = true;
            mappingFd_ = std::move(fresh);
            // Another writer may have seen the brand-new object as stale before it was locked:
            // whoever locks it and still finds it under the name keeps it.
            if (shm::tryLockExclusive(mappingFd_.get()) != 0 ||
                !shm::refersTo(posixName_, mappingFd_.get())) {
                // Cleared so that close() does not unlink a name that the writer holding the lock
                // now owns.
                ownsName_ = false;
                return fail(EBUSY, shm::errorText("cannot take shared memory", posixName_, EBUSY) +
                                       " (another writer is creating it)");
            }
            // Sized before mapping, so all size_ mapped bytes lie inside the object.
            if (shm::resize(mappingFd_.get(), size_) != 0)
                return fail(errno, shm::errorText("cannot size shared memory", posixName_, errno));
            return mapView(mappingFd_.get());
        }
        if (errno != EEXIST)
            return fail(errno, shm::errorText("cannot create shared memory", posixName_, errno));

        UniqueFd existing(shm::open(posixName_, O_RDWR, 0));
        if (!existing.valid()) {
            // The object vanished between the two opens, because another writer removed it, so the
            // round starts over with O_EXCL.
            if (errno == ENOENT)
                continue;
            return fail(errno,
                        shm::errorText("cannot open existing shared memory", posixName_, errno));
        }
        std::string foreign;
        if (const int error = shm::checkPrivate(existing.get(), posixName_, foreign))
            return fail(error, foreign);
        // EWOULDBLOCK means a live writer holds the lock, and its name is refused rather than
        // taken.
        if (shm::tryLockExclusive(existing.get()) != 0) {
            if (errno == EWOULDBLOCK)
                return fail(errno, "shared memory \"" + posixName_ +
                                       "\" is held by another running writer");
            return fail(errno, shm::errorText("cannot lock shared memory", posixName_, errno));
        }
        // Nobody holds it: its writer is gone. Readers that still map it keep their view.
        if (shm::refersTo(posixName_, existing.get())) {
            // Only a name that still leads to the locked stale object is unlinked, never one
            // another writer has made meanwhile; the next round creates afresh.
            if (shm::unlink(posixName_) != 0 && errno != ENOENT)
                return fail(errno, shm::errorText("cannot remove the stale shared memory",
                                                  posixName_, errno));
            debugOutput("CSFMServer: removed the stale shared memory \"%s\"", posixName_.c_str());
        }
    }
    // Reached only after all CreateRounds rounds met an existing name.
    return fail(EEXIST, shm::errorText("cannot create shared memory", posixName_, EEXIST) +
                            " (other writers keep recreating it)");
}

// No posixName_ or ownsName_ is set here, so close() never unlinks the backing file.
bool CSFMServer::createFileBacked() {
    int fd;
    do {
        fd = ::open(filePath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    fileFd_.reset(fd);
    if (!fileFd_.valid())
        return fail(errno, shm::errorText("cannot open backing file", filePath_, errno));
    if (shm::tryLockExclusive(fileFd_.get()) != 0) {
        if (errno == EWOULDBLOCK)
            return fail(errno,
                        "backing file \"" + filePath_ + "\" is held by another running writer");
        return fail(errno, shm::errorText("cannot lock backing file", filePath_, errno));
    }
    // Like a mapping over a file: a shorter file grows to the mapped size, its content stays.
    struct stat info {};
    if (::fstat(fileFd_.get(), &info) != 0)
        return fail(errno, shm::errorText("cannot inspect backing file", filePath_, errno));
    // The file only grows. A 100-byte file becomes 65536 bytes, while a 1 MB file keeps its length
    // and only its first 65536 bytes are mapped.
    if (info.st_size < size_ && shm::resize(fileFd_.get(), size_) != 0)
        return fail(errno, shm::errorText("cannot size backing file", filePath_, errno));
    return mapView(fileFd_.get());
}

bool CSFMServer::mapView(int fd) {
    void* view = ::mmap(nullptr, size_t(size_), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED)
        return fail(errno, shm::errorText("cannot map shared memory", name_, errno));
    view_ = static_cast<std::uint8_t*>(view);
    return true;
}

int CSFMServer::objectFd() const {
    return filePath_.empty() ? mappingFd_.get() : fileFd_.get();
}

CSFMServer::SizeCheck CSFMServer::restoreSize() {
    const int fd = objectFd();
    if (!view_ || fd < 0)
        return SizeCheck::Lost;
    const std::string& name = filePath_.empty() ? posixName_ : filePath_;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        fail(errno, shm::errorText("cannot inspect shared memory", name, errno));
        return SizeCheck::Lost;
    }
    // Only the shared-memory object is checked for a link count of zero; a backing file skips this
    // case.
    if (filePath_.empty() && info.st_nlink == 0) {
        fail(ENOENT, "shared memory \"" + name + "\" was removed by another program");
        return SizeCheck::Unlinked;
    }
    // Example: with size_ 65536, a size of 65536 or more is Intact, and 4096 is grown back below.
    if (info.st_size >= off_t(size_))
        return SizeCheck::Intact;
    const std::string found = "shared memory \"" + name + "\" was cut to " +
                              std::to_string(info.st_size) + " of " + std::to_string(size_) +
                              " bytes by another program";
    if (shm::resize(fd, size_) != 0) {
        fail(errno, found + "; cannot restore it: " + std::strerror(errno));
        return SizeCheck::Lost;
    }
    // Restored clears the code but keeps a text saying what was found.
    errorCode_ = 0;
    errorText_ = found + "; restored";
    debugOutput("CSFMServer: %s", errorText_.c_str());
    return SizeCheck::Restored;
}

bool CSFMServer::write(std::size_t offset, const void* data, std::size_t bytes) {
    // Example: with size_ 65536, offset 65000 and 1000 bytes reach 66000 and are refused.
    if (!view_ || offset + bytes > std::size_t(size_))
        return fail(EBADF, shm::errorText("cannot write shared memory", name_, EBADF));
    // The guard covers the copy, so a cut during it is reported by lost() and the copy fails
    // instead of killing the process.
    SharedAccess access(view_, std::size_t(size_));
    std::memcpy(view_ + offset, data, bytes);
    if (access.lost()) {
        viewLost_ = true;
        const std::string& name = filePath_.empty() ? posixName_ : filePath_;
        return fail(EFAULT, "shared memory \"" + name +
                                "\" was cut short by another program "
                                "while a frame was copied");
    }
    return true;
}

bool CSFMServer::remake() {
    // Copied because create() calls close(), which clears name_ and size_ before they would be
    // read.
    const std::string name = name_;
    const int size = size_;
    return create(name.c_str(), size);
}

// Records and logs only; the caller decides whether to close.
bool CSFMServer::fail(int code, std::string text) {
    errorCode_ = code;
    errorText_ = std::move(text);
    debugOutput("CSFMServer: %s", errorText_.c_str());
    return false;
}

void CSFMServer::close() {
    // Unlinked while still locked, so no other writer can have replaced the object meanwhile.
    if (ownsName_ && mappingFd_.valid() && shm::refersTo(posixName_, mappingFd_.get()) &&
        shm::unlink(posixName_) != 0)
        debugOutput("CSFMServer: %s",
                    shm::errorText("cannot unlink shared memory", posixName_, errno).c_str());
    ownsName_ = false;
    // A view dropped by abandonView() is already null here and stays mapped.
    if (view_)
        ::munmap(view_, size_t(size_));
    view_ = nullptr;
    mappingFd_.reset();
    fileFd_.reset();
    name_.clear();
    posixName_.clear();
    size_ = 0;
    created_ = false;
    viewLost_ = false;
    errorCode_ = 0;
    errorText_.clear();
}
