#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "UniqueFd.h"

class CSFMServer;

// A mutex shared between processes through a named shared-memory object of one page: a
// process-shared, robust pthread_mutex_t at offset 0. The writer creates and initialises it
// (owner-only, like the memory it guards); readers open it read-write, and only when it is
// this user's and private. When a holder dies the next locker repairs the mutex and carries
// on; a mutex left unrecoverable is made afresh by its writer at its next lock.
//
// Another program of the same user can cut the object short under every mapping of it. Each
// lock and unlock checks the object's size first: the writer grows it back and initialises the
// mutex again (counted in repairs()), a reader refuses a cut page with EFAULT instead of dying
// of SIGBUS, and takes the repaired mutex at a later lock. A cut that lands during the writer's
// own touch of the page, a page whose name was unlinked and a page overwritten with other
// bytes are repaired too: the first two by a new object under the name, the last in place.
class ChannelMutex {
public:
    enum class LockResult {
        Locked,     // obtained
        Recovered,  // obtained from a holder that died; made consistent again
        TimedOut,   // still held by someone else at the deadline
        Failed      // not usable (errorCode() tells why)
    };

    ChannelMutex();
    ~ChannelMutex();
    ChannelMutex(const ChannelMutex&) = delete;
    ChannelMutex& operator=(const ChannelMutex&) = delete;

    // Writer: makes the object |name| afresh and initialises the mutex in it.
    bool create(const char* name);
    // Reader: maps the existing object |name|. Fails with ENOENT while it does not exist and
    // with ENODATA while its writer has not finished initialising it.
    bool open(const char* name);
    // Writer: unlinks the name. Both: unmaps. A mutex held through this object is not released.
    void close();
    bool isOpen() const { return shared_ != nullptr; }

    // Waits at most |timeoutMs| (0: only tries). Allocates nothing while mutex and page are sound.
    LockResult lock(int timeoutMs);
    // Releases the mutex; false (EPERM) when the caller does not hold it.
    bool unlock();

    // How often the writer found its page cut and made the mutex afresh; errorText() tells the
    // last time.
    int repairs() const { return repairs_; }

    int errorCode() const { return errorCode_; }
    const std::string& errorText() const { return errorText_; }

private:
    struct Shared;

    bool fail(int code, std::string text);
    // Before each touch of the page: false (errorCode() and errorText() set) when it must not
    // be touched. Success writes nothing: lock and unlock may come from different threads.
    bool pageUsable();
    LockResult lockFailed(int code);
    // Writer: initialises the mutex again, in a new object when |remakeObject|, and says what
    // was |found| in errorText(); false when even that failed (the page is then gone).
    bool repair(std::string found, bool remakeObject);
    // A SharedAccess found the page cut during a lock or unlock; |stillListed| when the mutex
    // may still be on this thread's robust list. A reader must open again.
    void pageLostUnderTouch(bool stillListed);

    std::unique_ptr<CSFMServer> server_;
    UniqueFd readerFd_;
    void* readerView_ = nullptr;
    std::size_t readerSize_ = 0;
    Shared* shared_ = nullptr;
    std::string readerName_;
    int repairs_ = 0;
    // The writer's view became private zero pages while the mutex was made afresh.
    bool viewLost_ = false;
    int errorCode_ = 0;
    std::string errorText_;
};
