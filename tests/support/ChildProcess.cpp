/*
 * Starts and supervises a program for a test, then reads what it writes. The constructor wires the
 * child's standard input, output and error either to pipes or to a log file (input from
 * /dev/null). It starts the child with posix_spawnp, or with its own fork when the kernel must
 * kill the child once the test process dies. pump is the one reader: it polls both pipes and
 * appends to output_ and error_, and readLine, waitForError and wait loop over it until their
 * deadline. wait stores the reaped status in status_, which kill, stop, isRunning and the
 * destructor check first.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Builds a null-terminated pointer array for exec's argv or envp; the pointers point into
// |strings|, so they last only while |strings| lives unchanged.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The standard input, output and error the child starts with.
struct ChildEnds {
    UniqueFd in, out, err;
};

}  // namespace

ChildProcess::Options ChildProcess::logged(const Environment& env, const std::string& logPath) {
    Options options;
    options.environment = env;
    options.logPath = logPath;
    options.stopGently = true;
    options.dieWithTest = true;
    return options;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options)
    : stopGently_(options.stopGently) {
    // A child that died must not take the test with it when the test writes to its input.
    ::signal(SIGPIPE, SIG_IGN);
    ChildEnds ends;
    if (options.logPath.empty()) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return;
        // The test keeps the write end of input and the read ends of output and error. Every end
        // is close-on-exec, so the child holds only its duplicated 0, 1 and 2; a leaked write end
        // would keep end-of-file from ever reaching the reader.
        input_.reset(in[1]);
        ends.in.reset(in[0]);
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        outputPipe_.reset(out[0]);
        ends.out.reset(out[1]);
        if (::pipe2(err, O_CLOEXEC) != 0)
            return;
        errorPipe_.reset(err[0]);
        ends.err.reset(err[1]);
    } else {
        ends.in.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ends.out.reset(
            ::open(options.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        // Error duplicates the output descriptor, so both share one open file and its append
        // offset and land in the log in the order written.
        ends.err.reset(::fcntl(ends.out.get(), F_DUPFD_CLOEXEC, 0));
        if (!ends.in.valid() || !ends.out.valid() || !ends.err.valid())
            return;
    }

    // cStrings needs writable strings to hand out char pointers, so argv is copied; args,
    // envStrings and both arrays outlive the spawn or exec below.
    std::vector<std::string> args = argv;
    auto cArgs = cStrings(args);
    std::vector<std::string> envStrings;
    if (options.environment) {
        for (const auto& [key, value] : *options.environment)
            envStrings.push_back(key + "=" + value);
    }
    auto cEnv = cStrings(envStrings);
    char** childEnv = options.environment ? cEnv.data() : environ;

    // When spawning fails, pid_ stays -1 and started() reports false.
    if (!options.dieWithTest) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends.in.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ends.out.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ends.err.get(), STDERR_FILENO);
        pid_t pid = -1;
        if (::posix_spawnp(&pid, cArgs[0], &actions, nullptr, cArgs.data(), childEnv) == 0)
            pid_ = pid;
        posix_spawn_file_actions_destroy(&actions);
        return;
    }
    // The death signal needs a fork of our own; only async-signal-safe calls follow it.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(ends.in.get(), STDIN_FILENO);
        ::dup2(ends.out.get(), STDOUT_FILENO);
        ::dup2(ends.err.get(), STDERR_FILENO);
        ::execvpe(cArgs[0], cArgs.data(), childEnv);
        ::_exit(127);
    }
    // A failed fork leaves pid_ at -1.
    pid_ = pid > 0 ? pid : -1;
}

// Nothing to do for a child that never started or has already been reaped.
ChildProcess::~ChildProcess() {
    if (pid_ <= 0 || status_)
        return;
    if (stopGently_) {
        stop();
        return;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

bool ChildProcess::writeLine(const std::string& line) {
    if (!input_.valid())
        return false;
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than asked, so the loop resumes at |done|. With SIGPIPE
        // ignored, a child that closed its input yields an error and false instead of killing the
        // test.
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
    // A closed pipe holds -1, and poll ignores negative descriptors, so one closed pipe does not
    // stop the other being read.
    pollfd fds[2] = {{outputPipe_.get(), POLLIN, 0}, {errorPipe_.get(), POLLIN, 0}};
    if (!outputPipe_.valid() && !errorPipe_.valid())
        return false;
    const int ready = ::poll(fds, 2, int(timeout.count()));
    // A timeout or a failed poll reads nothing, but it still returns true because the pipes remain
    // open.
    if (ready <= 0)
        return true;
    char buffer[65536];
    UniqueFd* pipes[2] = {&outputPipe_, &errorPipe_};
    std::string* sinks[2] = {&output_, &error_};
    for (int i = 0; i < 2; ++i) {
        // POLLHUP and POLLERR also lead to a read, so a closed writer is seen as end-of-file (0)
        // and that pipe is closed. Each call reads at most 64 KiB per pipe, and callers loop.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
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
        // outputRead_ marks the text already handed out, while output_ keeps everything for
        // output(). With output_ "ab\ncd" and outputRead_ 0, the call returns "ab" and sets
        // outputRead_ to 3. A final "cd" with no newline is never returned as a line.
        const std::size_t newline = output_.find('\n', outputRead_);
        if (newline != std::string::npos) {
            std::string line = output_.substr(outputRead_, newline - outputRead_);
            outputRead_ = newline + 1;
            return line;
        }
        // The deadline is fixed once, and only the time left goes to pump, so a long poll cannot
        // overrun it.
        const auto left = std::chrono::duration_cast<Timeout>(end - Clock::now());
        if (left.count() <= 0 || !outputPipe_.valid())
            return std::nullopt;
        pump(left);
    }
}

bool ChildProcess::waitForError(const std::string& text, Timeout timeout) {
    const auto end = Clock::now() + timeout;
    // The whole of error_ is searched, so text that arrived before this call also counts.
    while (error_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<Timeout>(end - Clock::now());
        if (left.count() <= 0 || !errorPipe_.valid())
            return false;
        pump(left);
    }
    return true;
}

void ChildProcess::kill(int signal) {
    if (pid_ > 0 && !status_)
        ::kill(pid_, signal);
}

void ChildProcess::stop() {
    if (pid_ <= 0 || status_)
        return;
    ::kill(pid_, SIGTERM);
    // A program ignoring SIGTERM is killed after 5 s; the second wait gives up to 5 s more for
    // reaping.
    if (!wait(std::chrono::seconds(5))) {
        ::kill(pid_, SIGKILL);
        wait(std::chrono::seconds(5));
    }
}

std::optional<int> ChildProcess::wait(Timeout timeout) {
    if (status_ || pid_ <= 0)
        return status_;
    const auto end = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        // Polling with WNOHANG and pumping in between keeps draining the pipes. Without that, a
        // child could block on a full pipe and never exit.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A child killed by SIGKILL (9) gives 128 + 9 = 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // Whatever the child wrote before it ended is still in the pipes.
            const auto drainEnd = Clock::now() + Timeout(2000);
            // The drain stops once both pipes have ended or after 2 s, reading in 50 ms steps.
            while (pump(Timeout(50)) && Clock::now() < drainEnd) {
            }
            return status_;
        }
        // An error other than EINTR (such as no such child) ends the wait without a status.
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (Clock::now() >= end)
            return std::nullopt;
        // With both pipes closed, pump returns false at once, so the sleep keeps this loop from
        // spinning.
        if (!pump(Timeout(10)))
            std::this_thread::sleep_for(Timeout(10));
    }
}

bool ChildProcess::isRunning() {
    // A zero-timeout wait also reaps a child that has just ended.
    return pid_ > 0 && !wait(Timeout(0));
}

Environment environmentWith(const Environment& overrides) {
    Environment env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // The split is at the first '=', so values may themselves contain '='. Entries without one
        // are dropped.
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : overrides)
        env[key] = value;
    return env;
}

RunResult runCommand(const std::vector<std::string>& argv, const Environment& env,
                     std::chrono::milliseconds timeout) {
    // One file for both outputs keeps them in the order the program wrote them.
    std::string path = "/tmp/ternbox-run-XXXXXX";
    // mkstemp creates a unique empty file; it is closed here and reopened by the child for
    // appending.
    const int fd = ::mkstemp(path.data());
    // If no file can be made, the result is exit code -1 and empty output.
    if (fd < 0)
        return {};
    ::close(fd);
    RunResult result;
    {
        ChildProcess process(argv, ChildProcess::logged(env, path));
        const auto code = process.wait(timeout);
        result.exitCode = code ? *code : -1;
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    result.output = text.str();
    ::unlink(path.c_str());
    return result;
}

RunResult runShell(const std::string& command, std::chrono::milliseconds timeout) {
    ChildProcess shell({"/bin/sh", "-c", command});
    // Closing input gives the shell end-of-file on standard input instead of leaving it waiting
    // for the test.
    shell.closeInput();
    const auto code = shell.wait(timeout);
    // Standard error stays where a test's reader looks for it: the test's own.
    std::cerr << shell.error();
    return {code ? *code : -1, shell.output()};
}

// Each quote becomes quote, backslash, quote, quote: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}
