#pragma once

#include <sys/types.h>

#include <string>

// Small wrappers over POSIX shared-memory calls shared by the writer and reader classes. Every
// call retries on EINTR and leaves errno set on failure.
namespace shm {

// The POSIX form of a mapping name: a leading "/" is added when missing.
std::string posixName(const char* name);

// shm_open; the descriptor is close-on-exec. Returns the descriptor or -1.
int open(const std::string& posixName, int flags, mode_t mode);

// True when |posixName| currently names the very object |fd| refers to (same device and
// inode), so that a name taken over by someone else is never unlinked or mistaken for ours.
bool refersTo(const std::string& posixName, int fd);

// 0 when the object behind |fd| belongs to this process's user and grants nothing to its group
// or to others. Otherwise EACCES (or fstat's errno) with |why| saying which, in the form of
// errorText. The channel's names are the same for every user, so an object someone else made
// first must never be taken for ours.
int checkPrivate(int fd, const std::string& posixName, std::string& why);

// shm_unlink. Returns 0 or -1.
int unlink(const std::string& posixName);

// ftruncate and flock(LOCK_EX | LOCK_NB). Return 0 or -1.
int resize(int fd, off_t size);
int tryLockExclusive(int fd);

// "what \"name\": errno text", the form every error message of these classes takes.
std::string errorText(const char* what, const std::string& name, int error);

}  // namespace shm
