#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"

class X11Probe;

// Starts an X server of the test's own: it picks a free display itself and keeps running when
// its last client leaves (a reset would refuse connections meanwhile). Returns the server and sets
// |display| to ":N", or returns nullptr when none came up within 20 s.
std::unique_ptr<ChildProcess> startXServer(const std::string& logPath, std::string* display);

// A desktop of the test's own for the real program: a folder with home, run (private to the
// user), config and data; an X server; the environment a program started there gets. The folder
// goes at the end unless a test failed: then its logs stay and their place is printed.
class XSession {
public:
    explicit XSession(const std::string& prefix);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Starts the X server and waits until it answers; |extra| adds to or overrides the
    // environment. False when no X server came up.
    bool start(const Environment& extra);
    // Starts a system tray at the bottom of the screen and waits until |probe| sees it; nullptr
    // when none came up within 20 s.
    std::unique_ptr<ChildProcess> startTray(X11Probe& probe) const;
    // A program of the session, its output in |logName| in the session's folder.
    std::unique_ptr<ChildProcess> startProgram(const std::vector<std::string>& argv,
                                               const std::string& logName) const;

    const std::filesystem::path& root() const { return root_.path(); }
    const std::string& display() const { return display_; }
    const Environment& env() const { return env_; }

private:
    TempDir root_;
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
    Environment env_;
};
