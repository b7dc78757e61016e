#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "UniqueFd.h"

// A program started by a test with its standard input, output and error on pipes. The
// destructor kills and reaps a child that is still running.
class ChildProcess {
public:
    using Timeout = std::chrono::milliseconds;

    explicit ChildProcess(const std::vector<std::string>& argv);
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
    // Exit status, 128 + signal number when killed, nothing when still running at the timeout.
    std::optional<int> wait(Timeout timeout);

    // Everything read so far.
    const std::string& output() const { return output_; }
    const std::string& error() const { return error_; }

private:
    // Reads what is available within |timeout|; false once both outputs have ended.
    bool pump(Timeout timeout);

    pid_t pid_ = -1;
    std::optional<int> status_;
    UniqueFd input_;
    UniqueFd outputPipe_;
    UniqueFd errorPipe_;
    std::string output_;
    std::size_t outputRead_ = 0;
    std::string error_;
};
