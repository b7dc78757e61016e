/*
 * Collects the program's name, version, reporter and report folder through the setters, then
 * install() turns them into CrashSettings and hands them to CrashHandler::arm. The setters only
 * store into Private, so they must run before install(); later calls do not reach the armed
 * handlers. Before arming, install() opens the pending report file, clears stale pending files and
 * starts the reporter on the newest report never shown. The destructor disarms only when install()
 * succeeded.
 */
#include "CrashMainInstaller.h"

#include <unistd.h>
#include <climits>
#include <filesystem>

#include "CrashHandler.h"
#include "DebugOutput.h"
#include "DetachedProcess.h"
#include "ReportFolder.h"
#include "WideString.h"

struct CrashMainInstaller::Private {
    // Kept when setAppInfo is never called or its name is refused.
    std::string appName = "TernBox";
    std::string version;
    std::string reporter;
    std::string folder;
    bool installed = false;

    // A bare name means the file beside the program.
    std::string reporterPath() const {
        // A name with any slash, absolute or relative, is used as given, and an empty one stays
        // empty so install() refuses; "reporter" beside /opt/x/bin/app becomes
        // /opt/x/bin/reporter.
        if (reporter.empty() || reporter.find('/') != std::string::npos)
            return reporter;
        std::error_code error;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::string() : (exe.parent_path() / reporter).string();
    }
};

CrashMainInstaller::CrashMainInstaller() : d(std::make_unique<Private>()) {}

CrashMainInstaller::~CrashMainInstaller() {
    if (d->installed)
        CrashHandler::disarm();
}

void CrashMainInstaller::setAppInfo(const wchar_t* appName, const wchar_t* version) {
    const std::string name = toUtf8(appName);
    // The name becomes part of file names.
    if (!name.empty() && name.find('/') == std::string::npos && name[0] != '.')
        d->appName = name;
    d->version = toUtf8(version);
}

void CrashMainInstaller::setSentinelPath(const wchar_t* reporterExe, const wchar_t*) {
    d->reporter = toUtf8(reporterExe);
}

void CrashMainInstaller::setReportFolder(const wchar_t* folder) {
    d->folder = toUtf8(folder);
}

bool CrashMainInstaller::install() {
    if (d->installed)
        return false;
    CrashSettings settings;
    settings.appName = d->appName;
    settings.version = d->version;
    settings.reporter = d->reporterPath();
    // Checked now, because the crash handler has no way to report a missing reporter.
    if (settings.reporter.empty() || ::access(settings.reporter.c_str(), X_OK) != 0) {
        debugOutput(
            "CrashMainInstaller->install: no crash reporter at \"%s\", crash reports are off",
            settings.reporter.c_str());
        return false;
    }

    settings.fallbackFolder = ReportFolder::runtimeFolder(d->appName);
    // The configured folder is tried first, then the runtime folder; an empty configured folder
    // fails at once and, by the check below, prints nothing.
    for (const std::string& folder : {d->folder, settings.fallbackFolder}) {
        settings.pendingFd = ReportFolder::openPending(folder, &settings.pendingPath);
        if (settings.pendingFd >= 0) {
            settings.folder = folder;
            break;
        }
        if (!folder.empty())
            debugOutput("CrashMainInstaller->install: cannot write reports into \"%s\"",
                        folder.c_str());
    }
    // Both folders failed: pendingFd stays -1.
    if (settings.pendingFd < 0)
        settings.folder = settings.fallbackFolder;  // the handler tries it again at the crash

    // The configured folder comes first, so on equal modification times newestUnseen prefers its
    // report.
    std::vector<std::string> folders{settings.fallbackFolder};
    if (!d->folder.empty())
        folders.insert(folders.begin(), d->folder);
    for (const std::string& folder : folders)
        ReportFolder::removeStalePending(folder);
    // A report nobody has seen yet (the reporter could not run at the crash) is shown now.
    const std::string unseen = ReportFolder::newestUnseen(folders);
    if (!unseen.empty())
        spawnDetached(settings.reporter.c_str(), unseen.c_str());

    if (!CrashHandler::arm(settings)) {
        // The handler never took ownership of the descriptor, so it is closed and its file removed
        // here.
        if (settings.pendingFd >= 0) {
            ::close(settings.pendingFd);
            ::unlink(settings.pendingPath.c_str());
        }
        debugOutput("CrashMainInstaller->install: the crash handlers could not be installed");
        return false;
    }
    d->installed = true;
    return true;
}
