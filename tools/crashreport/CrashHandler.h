#pragma once

#include <string>

// What a crash handler needs, fixed before the handlers are installed.
struct CrashSettings {
    std::string appName;
    std::string version;
    std::string reporter;        // absolute path of the reporter executable
    std::string folder;          // where the report file lies, opened ahead
    std::string fallbackFolder;  // the runtime folder, for when the report cannot be written
    std::string pendingPath;     // the report file opened ahead ...
    int pendingFd = -1;          // ... and its descriptor, owned by the handler once armed
};

// The process-wide signal handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. They run on
// an alternate stack (so a stack overflow still gets its report) and call only async-signal-safe
// functions: the report is formatted into fixed buffers, the stack walked by the unwinder that
// was loaded ahead, the reporter started with _Fork and execve. The first crashing thread writes
// the report; any other thread that crashes meanwhile waits for the process to die, and a crash
// inside the handler ends the process at once, so a crash never starts a second reporter.
class CrashHandler {
public:
    // False when handlers are armed already or cannot be installed.
    static bool arm(const CrashSettings& settings);
    // Restores the previous handlers, closes and removes the unused report file.
    static void disarm();
};
