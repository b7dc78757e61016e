#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "UniqueFd.h"

using Environment = std::map<std::string, std::string>;

// A program started by a test. By default its standard input, output and error are pipes the
// test writes and reads, it inherits the test's environment, and the destructor kills (SIGKILL)
// and reaps it when it still runs. A program that takes part in a desktop session (an X server,
// the real program) gets Options: its own environment, its output and error appended to a log
// file, a SIGTERM with a grace period before SIGKILL at the end, and death with the test process.
class ChildProcess {
public:
    using Timeout = std::chrono::milliseconds;

    struct Options {
        std::optional<Environment> environment;  // nothing: the test's own
        std::string logPath;                     // set: output and error go there, input is empty
        bool stopGently = false;                 // on destruction: SIGTERM, up to 5 s, then SIGKILL
        bool dieWithTest = false;  // killed by the kernel when the test process dies first
    };
    // Options of a session program: |env|, output to |logPath|, stopped gently, dies with the test.
    static Options logged(const Environment& env, const std::string& logPath);

    explicit ChildProcess(const std::vector<std::string>& argv);
    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    bool writeLine(const std::string& line);
    void closeInput() { input_.reset(); }

    // The next line of standard output, or nothing when none came in time or the output ended.
    std::optional<std::string> readLine(Timeout timeout);
    // Waits until standard error holds |text|.
    bool waitForError(const std::string& text, Timeout timeout);

    void kill(int signal);
    // SIGTERM, then SIGKILL when the program has not ended within 5 s.
    void stop();
    // Exit status, 128 + signal number when killed, nothing when still running at the timeout.
    std::optional<int> wait(Timeout timeout);
    bool isRunning();

    // Everything read so far from the pipes.
    const std::string& output() const { return output_; }
    const std::string& error() const { return error_; }

private:
    // Reads what is available within |timeout|; false once both outputs have ended.
    bool pump(Timeout timeout);

    pid_t pid_ = -1;
    bool stopGently_ = false;
    std::optional<int> status_;
    UniqueFd input_;
    UniqueFd outputPipe_;
    UniqueFd errorPipe_;
    std::string output_;
    std::size_t outputRead_ = 0;
    std::string error_;
};

// The test's environment with |overrides| applied.
Environment environmentWith(const Environment& overrides);

// Runs a program to its end; its standard output and error, in the order written, are the output.
struct RunResult {
    int exitCode = -1;  // -1 when it did not end within the time-out
    std::string output;
};
RunResult runCommand(const std::vector<std::string>& argv, const Environment& env,
                     std::chrono::milliseconds timeout);
// The same for a shell command line (pipes, redirections), in the test's own environment.
RunResult runShell(const std::string& command, std::chrono::milliseconds timeout);

// |text| in single quotes for a shell command line.
std::string shellQuoted(const std::string& text);
