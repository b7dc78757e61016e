#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// A child process started with its own environment, its output going to a log file.
class Process {
public:
    Process() = default;
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& logPath);
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The exit code once the process has ended, or nothing after the time-out.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool isRunning();
    void kill();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Starts an X server of the test's own into |server|: it picks a free display itself and keeps
// running when its last client leaves (a reset would refuse connections meanwhile). Returns the
// display as ":N", or empty when none came up within 20 s.
std::string startXServer(Process& server, const std::string& logPath);

// Runs a command to its end and returns its exit code (or -1) and standard output.
struct RunResult {
    int exitCode = -1;
    std::string output;
};
RunResult runCommand(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env,
                     std::chrono::milliseconds timeout);

// The current environment with |overrides| applied.
std::map<std::string, std::string> environmentWith(
    const std::map<std::string, std::string>& overrides);
