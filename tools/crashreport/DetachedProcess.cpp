#include "DetachedProcess.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

extern char** environ;

bool spawnDetached(const char* exe, const char* arg) {
    // _Fork, unlike fork, runs no atfork handlers and so is async-signal-safe.
    const pid_t middle = _Fork();
    if (middle < 0)
        return false;
    if (middle == 0) {
        const pid_t reporter = _Fork();
        if (reporter == 0) {
            // A crash handler runs with the crash signal blocked; the new program must not
            // inherit that, nor the crashed program's open files.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            setsid();
            syscall(SYS_close_range, 3U, ~0U, 0U);
            char* const argv[] = {const_cast<char*>(exe), const_cast<char*>(arg), nullptr};
            execve(exe, argv, environ);
            _exit(127);
        }
        _exit(reporter < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
