#include "ChannelMutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "CSFMServer.h"
#include "DebugOutput.h"
#include "SharedAccess.h"
#include "ShmHelpers.h"

// The page as readers see it. |ready| is set last by the writer, so a reader never takes a
// mutex that a starting writer has not initialised yet.
struct ChannelMutex::Shared {
    pthread_mutex_t mutex;
    std::uint32_t ready;
};

namespace {

constexpr std::uint32_t ReadyMark = 0x52445931;  // "RDY1"
constexpr int PageBytes = 4096;

bool isReady(std::uint32_t& ready) {
    return std::atomic_ref<std::uint32_t>(ready).load(std::memory_order_acquire) == ReadyMark;
}

int initialiseMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    const int rc = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc;
}

}  // namespace

ChannelMutex::ChannelMutex() = default;

ChannelMutex::~ChannelMutex() {
    close();
}

bool ChannelMutex::create(const char* name) {
    close();
    static_assert(sizeof(Shared) <= PageBytes);
    static_assert(offsetof(Shared, mutex) == 0, "readers find the mutex at offset 0");
    const long page = ::sysconf(_SC_PAGESIZE);
    auto server = std::make_unique<CSFMServer>(CSFMServer::Deferred{});
    if (!server->create(name, page > 0 ? int(page) : PageBytes))
        return fail(server->errorCode(), server->errorText());
    auto* shared = reinterpret_cast<Shared*>(server->view());

    const int rc = initialiseMutex(&shared->mutex);
    if (rc != 0)
        return fail(rc, shm::errorText("cannot initialise the mutex in", server->name(), rc));
    std::atomic_ref<std::uint32_t>(shared->ready).store(ReadyMark, std::memory_order_release);

    server_ = std::move(server);
    shared_ = shared;
    return true;
}

bool ChannelMutex::open(const char* name) {
    close();
    const std::string posixName = shm::posixName(name);
    readerFd_.reset(shm::open(posixName, O_RDWR, 0));
    if (!readerFd_.valid())
        return fail(errno, shm::errorText("cannot open mutex", posixName, errno));
    std::string foreign;
    if (const int error = shm::checkPrivate(readerFd_.get(), posixName, foreign))
        return fail(error, foreign);
    struct stat info {};
    if (::fstat(readerFd_.get(), &info) != 0)
        return fail(errno, shm::errorText("cannot inspect mutex", posixName, errno));
    if (info.st_size < off_t(sizeof(Shared)))
        return fail(ENODATA, shm::errorText("mutex not initialised yet", posixName, ENODATA));
    void* view = ::mmap(nullptr, size_t(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED,
                        readerFd_.get(), 0);
    if (view == MAP_FAILED)
        return fail(errno, shm::errorText("cannot map mutex", posixName, errno));
    readerView_ = view;
    readerSize_ = size_t(info.st_size);
    readerName_ = posixName;
    auto* shared = static_cast<Shared*>(view);
    if (!isReady(shared->ready))
        return fail(ENODATA, shm::errorText("mutex not initialised yet", posixName, ENODATA));
    shared_ = shared;
    return true;
}

void ChannelMutex::close() {
    shared_ = nullptr;
    server_.reset();
    if (readerView_)
        ::munmap(readerView_, readerSize_);
    readerView_ = nullptr;
    readerSize_ = 0;
    readerFd_.reset();
    readerName_.clear();
    errorCode_ = 0;
    errorText_.clear();
}

bool ChannelMutex::pageUsable() {
    if (!shared_) {
        lockFailed(EINVAL);
        return false;
    }
    if (server_) {
        if (viewLost_)
            return repair("mutex \"" + server_->name() + "\" was cut short by another program",
                          true);
        switch (server_->restoreSize()) {
            case CSFMServer::SizeCheck::Intact:
                break;
            case CSFMServer::SizeCheck::Restored:
                // The cut took the mutex with it (the page reads zero again): a reader that held
                // it has lost it, and nobody can be waiting on a mutex that no longer exists.
                return repair(server_->errorText(), false);
            case CSFMServer::SizeCheck::Unlinked:
                return repair(server_->errorText(), true);
            case CSFMServer::SizeCheck::Lost:
                errorCode_ = EFAULT;
                errorText_ = server_->errorText();
                return false;
        }
        SharedAccess access(shared_, std::size_t(server_->size()));
        const bool ready = isReady(shared_->ready);
        if (access.lost())
            return repair("mutex \"" + server_->name() + "\" was cut short by another program",
                          true);
        if (!ready)
            return repair("mutex \"" + server_->name() + "\" was overwritten by another program",
                          false);
        return true;
    }
    struct stat info {};
    if (::fstat(readerFd_.get(), &info) != 0) {
        errorCode_ = errno;
        errorText_ = shm::errorText("cannot inspect mutex", readerName_, errno);
        return false;
    }
    if (info.st_size < off_t(sizeof(Shared))) {
        errorCode_ = EFAULT;
        errorText_ = "mutex \"" + readerName_ + "\" was cut to " + std::to_string(info.st_size) +
                     " bytes by another program";
        return false;
    }
    // A writer that restored a cut page initialises the mutex in it after growing it.
    if (!isReady(shared_->ready)) {
        errorCode_ = ENODATA;
        errorText_ = shm::errorText("mutex not initialised yet", readerName_, ENODATA);
        return false;
    }
    return true;
}

ChannelMutex::LockResult ChannelMutex::lock(int timeoutMs) {
    if (!pageUsable())
        return LockResult::Failed;
    // Against the monotonic clock: a wall clock stepped back while a reader holds the mutex
    // must not stretch the wait.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    if (timeoutMs > 0) {
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
    }
    int rc;
    {
        SharedAccess access(shared_, server_ ? std::size_t(server_->size()) : readerSize_);
        rc = pthread_mutex_clocklock(&shared_->mutex, CLOCK_MONOTONIC, &deadline);
        // The page went while we waited on it: what we may hold is private memory now. Let go
        // of it, so that this thread's list of robust mutexes no longer points into the view.
        if (access.lost()) {
            if (rc == 0 || rc == EOWNERDEAD)
                pthread_mutex_unlock(&shared_->mutex);
            pageLostUnderTouch(false);
            errorCode_ = EFAULT;
            return LockResult::Failed;
        }
    }
    switch (rc) {
        case 0:
            return LockResult::Locked;
        case EOWNERDEAD: {
            const int consistent = pthread_mutex_consistent(&shared_->mutex);
            if (consistent == 0)
                return LockResult::Recovered;
            pthread_mutex_unlock(&shared_->mutex);
            return lockFailed(consistent);
        }
        case ENOTRECOVERABLE:
            // A locker that inherited a dead holder's mutex released it without repairing it.
            // Nobody can hold such a mutex, so its maker initialises it afresh; readers wait
            // for that.
            if (server_ && initialiseMutex(&shared_->mutex) == 0 &&
                pthread_mutex_trylock(&shared_->mutex) == 0) {
                debugOutput("ChannelMutex: the mutex was left unrecoverable; made afresh");
                return LockResult::Recovered;
            }
            return lockFailed(rc);
        case ETIMEDOUT:
            return LockResult::TimedOut;
        case EINVAL:
            // Bytes that are no mutex: its maker writes a mutex over them.
            if (server_ &&
                repair("mutex \"" + server_->name() + "\" was overwritten by another program",
                       false) &&
                pthread_mutex_trylock(&shared_->mutex) == 0)
                return LockResult::Recovered;
            return lockFailed(rc);
        default:
            return lockFailed(rc);
    }
}

void ChannelMutex::pageLostUnderTouch(bool stillListed) {
    // glibc and the kernel follow the robust list through the mutex at unlock and thread
    // exit: a view it may still point into stays mapped for good (one private page).
    if (server_) {
        if (stillListed)
            server_->abandonView();
        repair("mutex \"" + server_->name() + "\" was cut short by another program", true);
        return;
    }
    if (stillListed) {
        readerView_ = nullptr;
        readerSize_ = 0;
    }
    shared_ = nullptr;
}

bool ChannelMutex::repair(std::string found, bool remakeObject) {
    if (remakeObject && !server_->remake()) {
        shared_ = nullptr;
        errorCode_ = server_->errorCode();
        errorText_ = found + "; cannot make it afresh: " + server_->errorText();
        debugOutput("ChannelMutex: %s", errorText_.c_str());
        return false;
    }
    shared_ = reinterpret_cast<Shared*>(server_->view());
    SharedAccess access(shared_, std::size_t(server_->size()));
    initialiseMutex(&shared_->mutex);
    std::atomic_ref<std::uint32_t>(shared_->ready).store(ReadyMark, std::memory_order_release);
    ++repairs_;
    errorCode_ = 0;
    errorText_ = found + "; the mutex was made afresh";
    debugOutput("ChannelMutex: %s", errorText_.c_str());
    // Cut again at once: the view is private memory, the next lock makes a new object.
    viewLost_ = access.lost();
    return !viewLost_;
}

bool ChannelMutex::unlock() {
    // The writer looked at its page when it locked, microseconds before; a reader looks again,
    // as the writer may have grown a cut page back and made the mutex afresh meanwhile.
    if (server_ && !shared_) {
        lockFailed(EINVAL);
        return false;
    }
    if (!server_ && !pageUsable())
        return false;
    SharedAccess access(shared_, server_ ? std::size_t(server_->size()) : readerSize_);
    const int rc = pthread_mutex_unlock(&shared_->mutex);
    if (access.lost()) {
        // The unlock met zero pages and left the mutex on this thread's robust list.
        pageLostUnderTouch(true);
        return false;
    }
    if (rc != 0)
        lockFailed(rc);
    return rc == 0;
}

ChannelMutex::LockResult ChannelMutex::lockFailed(int code) {
    errorCode_ = code;
    errorText_ = std::strerror(code);
    return LockResult::Failed;
}

bool ChannelMutex::fail(int code, std::string text) {
    close();
    errorCode_ = code;
    errorText_ = std::move(text);
    debugOutput("ChannelMutex: %s", errorText_.c_str());
    return false;
}
