/*
 * Works out the report folders and handles the files in them with POSIX calls and std::filesystem.
 * openPending creates a private folder and opens an empty per-process file; removeStalePending
 * deletes such files once their process is gone; newestUnseen looks for reports whose readable
 * twin, named by textPathFor, is missing. Directory listings take an error_code, so a missing or
 * unreadable folder is read as empty.
 */
#include "ReportFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPendingPrefix = ".pending-";

// Like mkdir -p, but every folder it creates is the user's alone: reports show what the
// program held in memory.
bool makeFolder(const std::string& folder) {
    // Builds the path one component at a time: "/a/b" makes "/", "/a", "/a/b"; existing components
    // pass through EEXIST and keep their mode.
    fs::path made;
    for (const auto& part : fs::path(folder)) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info;
    // Catches an existing non-folder or a folder the process cannot write into or enter.
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool isReport(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    // The dot test leaves out pending files, which also end in ".crash".
    return entry.is_regular_file() && entry.path().extension() == ".crash" && name[0] != '.';
}

}  // namespace

std::string ReportFolder::runtimeFolder(const std::string& appName) {
    // Only an absolute value counts: with /run/user/1000 and app TernBox this gives
    // /run/user/1000/TernBox/crash, otherwise /tmp/TernBox-1000/crash.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return std::string(runtime) + "/" + appName + "/crash";
    // /tmp is shared: the folder carries the user's id and is made private to that user.
    return "/tmp/" + appName + "-" + std::to_string(::getuid()) + "/crash";
}

int ReportFolder::openPending(const std::string& folder, std::string* path) {
    if (folder.empty() || !makeFolder(folder))
        return -1;
    // Under /tmp, someone else may have made the folder first.
    struct stat info;
    // A folder owned by anyone else is refused even if writable.
    if (::stat(folder.c_str(), &info) != 0 || info.st_uid != ::getuid())
        return -1;
    const std::string candidate =
        folder + "/" + kPendingPrefix + std::to_string(::getpid()) + ".crash";
    ::unlink(candidate.c_str());
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        *path = candidate;
    return fd;
}

void ReportFolder::removeStalePending(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPendingPrefix, 0) != 0 || entry.path().extension() != ".crash")
            continue;
        // atol stops at the dot: ".pending-4321.crash" gives 4321; a name without digits gives 0
        // and is skipped.
        const pid_t pid =
            pid_t(std::atol(name.c_str() + std::char_traits<char>::length(kPendingPrefix)));
        std::error_code sizeError;
        const bool empty = fs::file_size(entry.path(), sizeError) == 0 && !sizeError;
        // Kept when the process still runs, when kill fails otherwise (for instance another user's
        // process), when the file holds data or its size cannot be read.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH && empty)
            fs::remove(entry.path(), sizeError);
    }
}

std::string ReportFolder::newestUnseen(const std::vector<std::string>& folders) {
    fs::path newest;
    fs::file_time_type newestTime;
    for (const std::string& folder : folders) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (!isReport(entry) || fs::exists(textPathFor(entry.path().string())))
                continue;
            std::error_code timeError;
            const auto time = entry.last_write_time(timeError);
            // Strictly newer only, so among equal times the first one found stays.
            if (!timeError && (newest.empty() || time > newestTime)) {
                newest = entry.path();
                newestTime = time;
            }
        }
    }
    return newest.string();
}

std::string ReportFolder::textPathFor(const std::string& crashPath) {
    // "/r/app-1-7.crash" gives "/r/app-1-7.txt".
    return fs::path(crashPath).replace_extension(".txt").string();
}
