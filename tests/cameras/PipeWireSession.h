#pragma once

#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CameraTestSupport.h"
#include "ChildProcess.h"

// A PipeWire session of the test's own: a D-Bus session bus (dbus-run-session), pipewire and
// wireplumber, all in a private runtime folder that this process's environment points to, so
// that PipeWire clients made by the test or started from it meet these daemons and no other.
// Everything is stopped and the folder removed when the object goes.
class PipeWireSession {
public:
    PipeWireSession();
    ~PipeWireSession();
    PipeWireSession(const PipeWireSession&) = delete;
    PipeWireSession& operator=(const PipeWireSession&) = delete;

    // Whether the bus and both daemons came up (error() says what did not).
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    // The daemons alone: a daemon that restarts while its clients run. |signal| SIGKILL makes
    // the daemon vanish without a word, as a crash does.
    void stopDaemons(int signal = SIGTERM);
    bool startDaemons();

    // The desktop portal on the session's bus, with the camera allowed for programs outside a
    // sandbox, as a user allows it once: browsers reach PipeWire cameras through it. Its
    // dialogs need the X server |display| (":N"). False when it did not come up (error()).
    bool startPortal(const std::string& display);
    void stopPortal();
    // The camera portal's IsCameraPresent; nullopt when the portal gave no answer. The portal
    // learns the cameras when it connects to PipeWire: ask one started after the change.
    std::optional<bool> isCameraPresent();

    // The properties of the node named |nodeName| as pw-dump lists them; empty while there is
    // none. Waits up to |timeoutMs| for it to appear.
    std::map<std::string, std::string> nodeProperties(const std::string& nodeName, int timeoutMs);
    // The EnumFormat entries of the node named |nodeName| as pw-dump lists them, one line each:
    // format, size and rate as "I420 640x480 15/1", then the colour matrix and range where the
    // entry states them; a value that offers a choice shows as "choice".
    std::vector<std::string> nodeFormats(const std::string& nodeName);
    // True once no node is named |nodeName|, waiting up to |timeoutMs|.
    bool nodeGone(const std::string& nodeName, int timeoutMs);

private:
    TempDir folder_;
    std::map<std::string, std::string> savedEnvironment_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> pipewire_;
    std::unique_ptr<ChildProcess> wireplumber_;
    std::unique_ptr<ChildProcess> portal_;
    bool ok_ = false;
    std::string error_;
};
