// The second process of the virtual-camera tests: a writer, a holder of a name, or a reader
// that takes the channel mutex, driven through its standard input and output.
//
//   writer                      open a channel; "write K MS" publishes K frames MS ms apart
//   hold-name picture|mutex     keep the shared-memory name in use as a live writer does
//   hold-mutex                  take the channel mutex and keep it until a line or EOF
//   try-lock MS                 try to take the channel mutex for MS ms
//   abandon-unrepaired          take a dead holder's mutex and release it without repairing it
//   squat UID                   as user UID, make both names first, open to everyone
//   cut picture|mutex BYTES     cut the object short to BYTES, as a careless program would
//   keep-cutting picture|mutex  cut the object under its name to nothing, again and again, until
//                               its standard input ends
//   unlink picture|mutex        remove the name
//   scribble mutex|picture      overwrite the whole object with bytes of no meaning
//
// Each reports one line per step ("open", "failed ...", "locked", ...). Writers and holders
// run until their standard input ends.

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "CSFMServer.h"
#include "ChannelMutex.h"
#include "TestFrames.h"
#include "VCamChannel.h"
#include "VCamNames.h"

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void waitForEndOfInput() {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
}

const char* lockResultText(ChannelMutex::LockResult result) {
    switch (result) {
        case ChannelMutex::LockResult::Locked:
            return "locked";
        case ChannelMutex::LockResult::Recovered:
            return "recovered";
        case ChannelMutex::LockResult::TimedOut:
            return "busy";
        case ChannelMutex::LockResult::Failed:
            break;
    }
    return "failed";
}

// Readers may start before the writer has made the mutex.
bool openMutex(ChannelMutex& mutex) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!mutex.open(VCamNames::mutex().c_str())) {
        if (std::chrono::steady_clock::now() > end) {
            say("failed " + mutex.errorText());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int runWriter() {
    VCamChannel channel;
    if (!channel.open(testframes::Width, testframes::Height)) {
        say("failed");
        return 1;
    }
    say("open");
    std::vector<std::uint8_t> frame;
    std::string command;
    while (std::cin >> command) {
        if (command != "write")
            continue;
        int count = 0;
        int intervalMs = 0;
        std::cin >> count >> intervalMs;
        for (int i = 0; i < count; ++i) {
            if (i > 0 && intervalMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
            testframes::fill(frame, channel.header().frameNumber + 1);
            channel.write(frame.data(), int(frame.size()));
        }
        say("done " + std::to_string(channel.header().frameNumber));
    }
    return 0;
}

int runHoldName(const std::string& which) {
    const std::string name = which == "mutex" ? VCamNames::mutex() : VCamNames::picture();
    CSFMServer server(CSFMServer::Deferred{});
    if (!server.create(name.c_str(), 4096)) {
        say("failed " + server.errorText());
        return 1;
    }
    say("open");
    waitForEndOfInput();
    return 0;
}

int runHoldMutex() {
    ChannelMutex mutex;
    if (!openMutex(mutex))
        return 1;
    const ChannelMutex::LockResult result = mutex.lock(20000);
    say(lockResultText(result));
    if (result != ChannelMutex::LockResult::Locked && result != ChannelMutex::LockResult::Recovered)
        return 1;
    std::string line;
    std::getline(std::cin, line);
    // Succeeds only while this process still owns the mutex.
    if (mutex.unlock())
        say("unlocked");
    else
        say(std::string("unlock failed ") + std::strerror(mutex.errorCode()));
    return 0;
}

int runTryLock(int timeoutMs) {
    ChannelMutex mutex;
    if (!openMutex(mutex))
        return 1;
    const ChannelMutex::LockResult result = mutex.lock(timeoutMs);
    say(lockResultText(result));
    if (result == ChannelMutex::LockResult::Locked || result == ChannelMutex::LockResult::Recovered)
        mutex.unlock();
    return 0;
}

// What a careless reader does: it inherits the mutex of a holder that died (EOWNERDEAD) and
// unlocks it without pthread_mutex_consistent, which leaves it ENOTRECOVERABLE for everyone.
int runAbandonUnrepaired() {
    const int fd = ::shm_open(VCamNames::mutex().c_str(), O_RDWR, 0);
    void* page =
        fd < 0 ? MAP_FAILED : ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED) {
        say(std::string("failed ") + std::strerror(errno));
        return 1;
    }
    auto* mutex = static_cast<pthread_mutex_t*>(page);
    const int locked = pthread_mutex_lock(mutex);
    if (locked != EOWNERDEAD) {
        say(std::string("failed lock gave ") + std::strerror(locked));
        return 1;
    }
    pthread_mutex_unlock(mutex);
    // Not trylock: glibc's trylock keeps such a mutex locked when it reports it unrecoverable.
    const int after = pthread_mutex_lock(mutex);
    say(after == ENOTRECOVERABLE ? "unrecoverable" : std::string("failed ") + std::strerror(after));
    return 0;
}

// Another local user who makes the channel's names before TernBox does.
int runSquat(int uid) {
    if (::setgid(gid_t(uid)) != 0 || ::setuid(uid_t(uid)) != 0) {
        say(std::string("failed setuid ") + std::strerror(errno));
        return 1;
    }
    for (const std::string& name : {VCamNames::picture(), VCamNames::mutex()}) {
        const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd < 0 || ::fchmod(fd, 0666) != 0 ||
            ::ftruncate(fd, VCamChannel::HeaderBytes + testframes::Bytes) != 0) {
            say(std::string("failed ") + name + ": " + std::strerror(errno));
            return 1;
        }
        ::close(fd);
    }
    say("squatted");
    return 0;
}

int runCut(const std::string& which, long bytes) {
    const std::string name = which == "mutex" ? VCamNames::mutex() : VCamNames::picture();
    const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0 || ::ftruncate(fd, off_t(bytes)) != 0) {
        say(std::string("failed ") + name + ": " + std::strerror(errno));
        return 1;
    }
    ::close(fd);
    say("cut");
    return 0;
}

std::string objectName(const std::string& which) {
    return which == "mutex" ? VCamNames::mutex() : VCamNames::picture();
}

// Looks the name up each round, so that an object the writer made afresh is cut too.
int runKeepCutting(const std::string& which) {
    const std::string name = objectName(which);
    std::atomic<bool> done{false};
    std::thread watcher([&done] {
        waitForEndOfInput();
        done = true;
    });
    say("cutting");
    long cuts = 0;
    while (!done) {
        const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
        if (fd >= 0) {
            if (::ftruncate(fd, 0) == 0)
                ++cuts;
            ::close(fd);
        }
    }
    watcher.join();
    say("cut " + std::to_string(cuts));
    return 0;
}

int runUnlink(const std::string& which) {
    if (::shm_unlink(objectName(which).c_str()) != 0) {
        say(std::string("failed ") + std::strerror(errno));
        return 1;
    }
    say("unlinked");
    return 0;
}

int runScribble(const std::string& which) {
    const int fd = ::shm_open(objectName(which).c_str(), O_RDWR, 0);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size <= 0) {
        say(std::string("failed ") + std::strerror(errno));
        return 1;
    }
    void* page = ::mmap(nullptr, size_t(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (page == MAP_FAILED) {
        say(std::string("failed ") + std::strerror(errno));
        return 1;
    }
    auto* bytes = static_cast<unsigned char*>(page);
    std::uint32_t x = 0x9E3779B9u;
    for (off_t i = 0; i < info.st_size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<unsigned char>(x);
    }
    ::munmap(page, size_t(info.st_size));
    say("scribbled");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "writer")
        return runWriter();
    if (mode == "hold-name" && argc > 2)
        return runHoldName(argv[2]);
    if (mode == "hold-mutex")
        return runHoldMutex();
    if (mode == "try-lock" && argc > 2)
        return runTryLock(std::atoi(argv[2]));
    if (mode == "abandon-unrepaired")
        return runAbandonUnrepaired();
    if (mode == "squat" && argc > 2)
        return runSquat(std::atoi(argv[2]));
    if (mode == "cut" && argc > 3)
        return runCut(argv[2], std::atol(argv[3]));
    if (mode == "keep-cutting" && argc > 2)
        return runKeepCutting(argv[2]);
    if (mode == "unlink" && argc > 2)
        return runUnlink(argv[2]);
    if (mode == "scribble" && argc > 2)
        return runScribble(argv[2]);
    std::fprintf(stderr,
                 "usage: %s writer | hold-name picture|mutex | hold-mutex | try-lock MS | "
                 "abandon-unrepaired | squat UID | cut picture|mutex BYTES | "
                 "keep-cutting|unlink|scribble picture|mutex\n",
                 argv[0]);
    return 2;
}
