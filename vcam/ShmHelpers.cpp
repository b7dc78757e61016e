/*
 * Turns mapping names into POSIX form and wraps shm_open, ftruncate and flock so that an
 * interrupted call is simply retried. It also checks a held descriptor two ways: whether the name
 * still leads to the same object, and whether that object is private to this user.
 */
#include "ShmHelpers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "UniqueFd.h"

namespace shm {

std::string posixName(const char* name) {
    // A null name becomes empty and then "/"; "cam" becomes "/cam", while "/cam" stays as it is.
    std::string result = name ? name : "";
    if (result.empty() || result.front() != '/')
        result.insert(result.begin(), '/');
    return result;
}

int open(const std::string& posixName, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::shm_open(posixName.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool refersTo(const std::string& posixName, int fd) {
    // The extra open and fstat calls may change errno, so the caller's errno from an earlier
    // failure is put back before returning.
    const int savedErrno = errno;
    UniqueFd named(open(posixName, O_RDONLY, 0));
    struct stat ofName {};
    struct stat ofFd {};
    // A name that no longer opens gives false; equal st_dev and st_ino mean the same object even
    // through two separate opens.
    const bool same = named.valid() && ::fstat(named.get(), &ofName) == 0 &&
                      ::fstat(fd, &ofFd) == 0 && ofName.st_dev == ofFd.st_dev &&
                      ofName.st_ino == ofFd.st_ino;
    errno = savedErrno;
    return same;
}

int checkPrivate(int fd, const std::string& posixName, std::string& why) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        why = errorText("cannot inspect shared memory", posixName, error);
        return error;
    }
    if (info.st_uid != ::geteuid()) {
        why = "shared memory \"" + posixName + "\" belongs to another user (uid " +
              std::to_string(info.st_uid) + "); refusing it";
        return EACCES;
    }
    // Mask 077 keeps the group and other rights: mode 0600 passes, while 0640 is refused and
    // reported as "0640".
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        why = "shared memory \"" + posixName + "\" is open to other users (mode " + mode +
              "); refusing it";
        return EACCES;
    }
    return 0;
}

int unlink(const std::string& posixName) {
    return ::shm_unlink(posixName.c_str());
}

int resize(int fd, off_t size) {
    int rc;
    do {
        rc = ::ftruncate(fd, size);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

int tryLockExclusive(int fd) {
    int rc;
    do {
        // With LOCK_NB a lock held elsewhere fails at once with EWOULDBLOCK instead of blocking.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

std::string errorText(const char* what, const std::string& name, int error) {
    return std::string(what) + " \"" + name + "\": " + std::strerror(error);
}

}  // namespace shm
