#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

// How much memory a piece of work really takes: it runs in a forked child, which reports how
// far its peak resident size rose above what it had when the work began. Pages the work only
// reserved do not count; pages it filled do.
namespace peakmemory {

struct Result {
    std::int64_t growthBytes = 0;  // peak resident size minus the size before the work
    bool workResult = false;       // what the work returned
};

// "VmRSS" or "VmHWM" of this process, in bytes.
inline std::int64_t statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == std::string(field) + ":") {
            std::int64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        std::getline(status, key);
    }
    return 0;
}

// Nothing when the child could not run or died; the work must not need other threads of the
// parent (a forked child has only the one that forked).
inline std::optional<Result> ofChild(const std::function<bool()>& work) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::close(pipeFds[0]);
        // Resets the peak to the present size.
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::int64_t before = statusBytes("VmRSS");
        Result result;
        result.workResult = work();
        result.growthBytes = statusBytes("VmHWM") - before;
        const bool sent = ::write(pipeFds[1], &result, sizeof result) == ssize_t(sizeof result);
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeFds[1]);
    Result result;
    const bool got = ::read(pipeFds[0], &result, sizeof result) == ssize_t(sizeof result);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return result;
}

}  // namespace peakmemory
