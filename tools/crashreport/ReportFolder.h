#pragma once

#include <string>
#include <vector>

// The folders crash reports live in and the files in them. A report is "<app>-<time>-<pid>.crash"
// as the crash handler wrote it; the reporter writes the readable "<same name>.txt" beside it,
// so a report without one has not been shown yet. A running program holds an empty
// ".pending-<pid>.crash" opened ahead, which its crash handler fills and renames.
class ReportFolder {
public:
    // The runtime folder's report folder: $XDG_RUNTIME_DIR/<app>/crash, or, without that
    // variable, /tmp/<app>-<uid>/crash.
    static std::string runtimeFolder(const std::string& appName);
    // Creates |folder| (mode 0700) as needed and opens a new pending report file in it.
    // Returns the descriptor (close-on-exec) and sets |path|, or returns -1.
    static int openPending(const std::string& folder, std::string* path);
    // Removes empty pending files left by processes that no longer run.
    static void removeStalePending(const std::string& folder);
    // The newest report in |folders| that was never shown, or empty.
    static std::string newestUnseen(const std::vector<std::string>& folders);
    // The readable report's path for the raw report at |crashPath|.
    static std::string textPathFor(const std::string& crashPath);
};
