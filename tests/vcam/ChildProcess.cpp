/*
 * Starts a program with its standard input, output and error on pipes, and lets a test talk to it
 * and wait for it. The parent writes lines to the child's input and collects both outputs into
 * growing strings through pump(), a poll-and-read step shared by readLine, waitForError and wait.
 * readLine consumes output_ through a cursor, waitForError searches all of error_, and wait reaps
 * the child, caches its status and then drains what is left in the pipes. Once a status is cached,
 * kill() and the destructor no longer signal the process id.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Any pipe2 or spawn failure returns early with pid_ still -1, so started() reports false and the
// other methods find invalid descriptors.
ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    // A child that died must not take the test with it when the test writes to its input.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps the parent's ends out of the child; dup2 gives the child's copies on 0, 1
    // and 2 descriptors without that flag, so only those survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    input_.reset(in[1]);
    // The child's ends are held in locals, so this object keeps none of them past the constructor.
    UniqueFd childIn(in[0]);
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    outputPipe_.reset(out[0]);
    UniqueFd childOut(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0)
        return;
    errorPipe_.reset(err[0]);
    UniqueFd childErr(err[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childIn.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOut.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childErr.get(), STDERR_FILENO);
    // The pointers point into argv's strings, which stay alive until posix_spawn returns.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so argv[0] must be a path to the program. Passing environ
    // hands the child the current environment, including variables set with setenv just before.
    if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    // Only a child that was started and not yet reaped is killed. The EINTR loop makes sure it is
    // reaped rather than left as a zombie.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool ChildProcess::writeLine(const std::string& line) {
    if (!input_.valid())
        return false;
    // Partial writes are resumed from done. A closed pipe makes write fail with EPIPE rather than
    // raise SIGPIPE, which the constructor ignores, so the result is false.
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(input_.get(), text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

bool ChildProcess::pump(Timeout timeout) {
    // poll ignores entries with a negative descriptor, so an ended pipe yields no events.
    pollfd fds[2] = {{outputPipe_.get(), POLLIN, 0}, {errorPipe_.get(), POLLIN, 0}};
    if (!outputPipe_.valid() && !errorPipe_.valid())
        return false;
    const int ready = ::poll(fds, 2, int(timeout.count()));
    // A timeout or an interrupted poll still counts as not ended, so callers check their own
    // deadline.
    if (ready <= 0)
        return true;
    char buffer[4096];
    UniqueFd* pipes[2] = {&outputPipe_, &errorPipe_};
    std::string* sinks[2] = {&output_, &error_};
    for (int i = 0; i < 2; ++i) {
        // POLLHUP and POLLERR also lead to a read, which returns 0 or fails and closes that pipe.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        // At most 4096 bytes per pipe are read per call; callers loop until their condition or
        // deadline.
        const ssize_t n = ::read(pipes[i]->get(), buffer, sizeof buffer);
        if (n > 0)
            sinks[i]->append(buffer, std::size_t(n));
        else if (n == 0 || errno != EINTR)
            pipes[i]->reset();
    }
    return outputPipe_.valid() || errorPipe_.valid();
}

std::optional<std::string> ChildProcess::readLine(Timeout timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        // output_ keeps everything read, so output() stays complete; outputRead_ marks where
        // unread lines start. A last line without a newline is never returned.
        const std::size_t newline = output_.find('\n', outputRead_);
        if (newline != std::string::npos) {
            std::string line = output_.substr(outputRead_, newline - outputRead_);
            outputRead_ = newline + 1;
            return line;
        }
        const auto left = std::chrono::duration_cast<Timeout>(end - Clock::now());
        // If the output has ended and no full line is buffered, nothing more can arrive.
        if (left.count() <= 0 || !outputPipe_.valid())
            return std::nullopt;
        pump(left);
    }
}

bool ChildProcess::waitForError(const std::string& text, Timeout timeout) {
    const auto end = Clock::now() + timeout;
    // The search covers all of error_ from the start, so text that arrived before the call counts.
    while (error_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<Timeout>(end - Clock::now());
        if (left.count() <= 0 || !errorPipe_.valid())
            return false;
        pump(left);
    }
    return true;
}

void ChildProcess::kill(int signal) {
    // After reaping, the id may belong to another process, so no signal is sent.
    if (pid_ > 0 && !status_)
        ::kill(pid_, signal);
}

std::optional<int> ChildProcess::wait(Timeout timeout) {
    if (status_ || pid_ <= 0)
        return status_;
    const auto end = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // For example, a child killed by SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // Whatever the child wrote before it ended is still in the pipes.
            const auto drainEnd = Clock::now() + Timeout(2000);
            // Draining stops once both pipes end or after 2 s, in case a descendant keeps the
            // pipes open.
            while (pump(Timeout(50)) && Clock::now() < drainEnd) {
            }
            return status_;
        }
        if (Clock::now() >= end)
            return std::nullopt;
        // With both pipes ended, pump returns at once; the sleep keeps the loop from spinning.
        if (!pump(Timeout(10)))
            std::this_thread::sleep_for(Timeout(10));
    }
}
