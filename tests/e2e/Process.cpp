/*
 * Starts and reaps child processes for the end-to-end tests. The constructor forks and execs a
 * program with an explicit environment, with standard input from /dev/null and standard output and
 * error appended to a log file. wait polls waitpid until a deadline and caches the exit code, and
 * isRunning and kill build on it. A move hands the pid over, so only one object kills a given
 * child. startXServer and runCommand build on Process to start Xvfb and to run one command into a
 * temporary file.
 */
#include "Process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// The pointers point into |strings|, which must outlive the result unchanged; the final null ends
// the list as exec expects.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::map<std::string, std::string> environmentWith(
    const std::map<std::string, std::string>& overrides) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        // Entries without '=' are skipped; the overrides below replace inherited values of the
        // same key.
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : overrides)
        env[key] = value;
    return env;
}

Process::Process(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env, const std::string& logPath) {
    std::vector<std::string> args = argv;
    std::vector<std::string> envStrings;
    for (const auto& [key, value] : env)
        envStrings.push_back(key + "=" + value);
    // Built before fork, so the child does nothing but set up descriptors, exec and exit.
    auto cArgs = cStrings(args);
    auto cEnv = cStrings(envStrings);

    // O_CLOEXEC keeps these descriptors out of other children; the copies dup2 makes on 0–2 do not
    // carry the flag.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log < 0 || null < 0) {
        if (log >= 0)
            ::close(log);
        if (null >= 0)
            ::close(null);
        // pid_ stays -1, so started() reports false.
        return;
    }
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // A test that dies must not leave its X server, tray or program behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever come, so the
        // child ends itself.
        if (getppid() != parent)
            _exit(127);
        dup2(null, STDIN_FILENO);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execvpe(cArgs[0], cArgs.data(), cEnv.data());
        _exit(127);
    }
    ::close(log);
    ::close(null);
    // A failed fork leaves pid_ at -1.
    pid_ = pid > 0 ? pid : -1;
}

Process::~Process() {
    kill();
}

Process::Process(Process&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    // The moved-from object must not kill the child in its destructor.
    other.pid_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        kill();
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    if (status_ || pid_ <= 0)
        return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // A signal death maps as in shells: SIGTERM (15) gives 143.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        // r == 0 means still running; EINTR just retries.
        if (r < 0 && errno != EINTR)
            return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool Process::isRunning() {
    // Even a zero timeout makes one waitpid check, which also reaps a finished child.
    return pid_ > 0 && !wait(std::chrono::milliseconds(0));
}

void Process::kill() {
    if (pid_ <= 0 || status_)
        return;
    ::kill(pid_, SIGTERM);
    // SIGKILL only after SIGTERM went unanswered for 5 s.
    if (!wait(std::chrono::seconds(5))) {
        ::kill(pid_, SIGKILL);
        wait(std::chrono::seconds(5));
    }
}

std::string startXServer(Process& server, const std::string& logPath) {
    // The move assignment kills any server |server| held before.
    server = Process(
        {"Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
        environmentWith({}), logPath);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        // -displayfd writes the display number alone on a line once the server listens.
        std::ifstream in(logPath);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                return ":" + line;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (server.isRunning() && std::chrono::steady_clock::now() < deadline);
    return {};
}

RunResult runCommand(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env,
                     std::chrono::milliseconds timeout) {
    char path[] = "/tmp/ternbox-e2e-outXXXXXX";
    // mkstemp fills in the XXXXXX; the file is closed at once because the child opens it by name.
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    RunResult result;
    {
        Process process(argv, env, path);
        const auto code = process.wait(timeout);
        result.exitCode = code ? *code : -1;
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    result.output = text.str();
    unlink(path);
    return result;
}
