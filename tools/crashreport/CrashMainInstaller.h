#pragma once

#include <memory>

#define CRASHREPORT_EXPORT __attribute__((visibility("default")))

// Installs the process's crash handlers: on SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT a raw
// report (signal, faulting address, the crashing thread's stack addresses, the loaded objects)
// goes into a file opened ahead in the report folder, the reporter executable is started on it,
// and the process then dies by the original signal. At install a report that no reporter has
// handled yet is shown. Keep the object alive while the program runs; its destructor removes the
// handlers. One installer per process.
class CRASHREPORT_EXPORT CrashMainInstaller {
public:
    CrashMainInstaller();
    ~CrashMainInstaller();
    CrashMainInstaller(const CrashMainInstaller&) = delete;
    CrashMainInstaller& operator=(const CrashMainInstaller&) = delete;

    // Names the program in reports and report files; |version| is written into every report.
    void setAppInfo(const wchar_t* appName, const wchar_t* version);
    // The reporter executable: a bare name is looked up beside the program. |second| is unused.
    void setSentinelPath(const wchar_t* reporterExe, const wchar_t* second);
    // Where reports go. Without it, or when it cannot be written, reports go to the runtime
    // folder ($XDG_RUNTIME_DIR/<app>/crash).
    void setReportFolder(const wchar_t* folder);
    // False, with one diagnostic line, when the reporter is missing or the handlers cannot be
    // installed; the program then runs without crash reports.
    bool install();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
