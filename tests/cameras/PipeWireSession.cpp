/*
 * Builds a private PipeWire session for a test. The constructor saves and clears the listed
 * environment variables and points the XDG folders at a scratch folder. It then starts a D-Bus
 * session bus, reads the bus address, and starts pipewire and then wireplumber, recording the
 * first failure in error_. The portal can be added later on the same bus, and node queries pipe
 * pw-dump into small Python scripts whose tab- or space-separated output is parsed back here. Each
 * wait polls against a deadline and also ends at once when the child it waits for has exited. The
 * destructor stops the portal, the daemons and the bus in that order, then puts back each saved
 * variable or removes it.
 */
#include "PipeWireSession.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Every folder a daemon or client may write to, inside the session's own.
const char* const Variables[] = {
    "XDG_RUNTIME_DIR", "PIPEWIRE_RUNTIME_DIR", "XDG_STATE_HOME",           "XDG_CONFIG_HOME",
    "XDG_DATA_HOME",   "XDG_CURRENT_DESKTOP",  "DBUS_SESSION_BUS_ADDRESS", "PIPEWIRE_REMOTE"};

// Prints "key<TAB>value" lines for the properties of the node whose node.name is argv[1].
const char* const NodePropertiesScript = R"(
import json, sys
for item in json.load(sys.stdin):
    props = (item.get("info") or {}).get("props") or {}
    if item.get("type") == "PipeWire:Interface:Node" and props.get("node.name") == sys.argv[1]:
        for key, value in props.items():
            print("%s\t%s" % (key, value))
        break
)";

// Prints one line per EnumFormat entry of the node whose node.name is argv[1]. PipeWire 0.3's
// pw-dump names the colour matrix and range ids from the table of basic types (4 shows as "Int",
// 2 as "Bool"), so those are turned back into their numbers and named here.
const char* const NodeFormatsScript = R"(
import json, sys
BASIC = {"None": 1, "Bool": 2, "Id": 3, "Int": 4, "Long": 5, "Float": 6, "Double": 7}
COLOUR = {"colorMatrix": {1: "rgb", 2: "fcc", 3: "bt709", 4: "bt601", 5: "smpte240m", 6: "bt2020"},
          "colorRange": {1: "0-255", 2: "16-235"}}
def colour(key, value):
    number = BASIC.get(value, value) if isinstance(value, str) else value
    return COLOUR[key].get(number, str(value))
def show(value):
    if isinstance(value, dict) and "width" in value:
        return "%dx%d" % (value["width"], value["height"])
    if isinstance(value, dict) and "num" in value:
        return "%d/%d" % (value["num"], value["denom"])
    if isinstance(value, (str, int)):
        return str(value)
    return "choice"
for item in json.load(sys.stdin):
    info = item.get("info") or {}
    props = info.get("props") or {}
    if item.get("type") == "PipeWire:Interface:Node" and props.get("node.name") == sys.argv[1]:
        for entry in (info.get("params") or {}).get("EnumFormat") or []:
            line = [show(entry[k]) for k in ("format", "size", "framerate") if k in entry]
            line += [colour(k, entry[k]) for k in ("colorMatrix", "colorRange") if k in entry]
            print(" ".join(line))
        break
)";

// Asks |child| to end with |signal| and sends SIGKILL if it has not exited within 5 seconds. It
// then waits up to 5 more seconds and drops the handle, so a later stop() on the same pointer does
// nothing. A null pointer is left alone, which lets the destructor call this for children that
// never started.
void stop(std::unique_ptr<ChildProcess>& child, int signal = SIGTERM) {
    if (!child)
        return;
    child->kill(signal);
    if (!child->wait(5s))
        child->kill(SIGKILL);
    child->wait(5s);
    child.reset();
}

}  // namespace

PipeWireSession::PipeWireSession() {
    // Each variable is saved (when set) and cleared before anything can fail. An early return
    // below therefore still leaves no outer session's addresses in the environment, and the
    // destructor can restore exactly what was there.
    for (const char* name : Variables) {
        if (const char* value = std::getenv(name))
            savedEnvironment_[name] = value;
        ::unsetenv(name);
    }
    // An empty path means the scratch folder could not be made: ok_ stays false and nothing is
    // started.
    if (folder_.path().empty()) {
        error_ = "no scratch folder";
        return;
    }
    ::chmod(folder_.path().c_str(), 0700);
    std::filesystem::create_directories(folder_.file("state"));
    std::filesystem::create_directories(folder_.file("config"));
    std::filesystem::create_directories(folder_.file("data"));
    ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
    ::setenv("XDG_STATE_HOME", folder_.file("state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", folder_.file("config").c_str(), 1);
    // The permission store keeps its table here; the portal picks its back end by the desktop.
    ::setenv("XDG_DATA_HOME", folder_.file("data").c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);

    // The bus lives as long as its shell reads its input; it says its address first.
    bus_ = cameratest::start("dbus-run-session", {"--", "/bin/sh", "-c",
                                                  "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat"});
    // The shell's first line is the bus address. If nothing arrives within 20 seconds, or the line
    // is empty, the session stops here with ok_ false. After that line the shell blocks in cat,
    // which keeps the bus alive until the destructor closes its input.
    const std::optional<std::string> address = bus_->readLine(20s);
    if (!address || address->empty()) {
        error_ = "dbus-run-session said nothing: " + bus_->error();
        return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    // ok_ turns true only when the bus is up and both daemons have started.
    ok_ = startDaemons();
}

// Teardown runs in reverse start order: the portal and the daemons go before the bus they were
// started under.
PipeWireSession::~PipeWireSession() {
    stopPortal();
    stopDaemons();
    if (bus_) {
        // Closing the shell's input ends cat, which lets dbus-run-session exit by itself. It is
        // signalled only if it has not exited within 10 seconds.
        bus_->closeInput();
        if (!bus_->wait(10s))
            stop(bus_);
        bus_.reset();
    }
    // Variables that were unset at construction are unset again, rather than left pointing into
    // the removed folder.
    for (const char* name : Variables) {
        const auto saved = savedEnvironment_.find(name);
        if (saved != savedEnvironment_.end())
            ::setenv(name, saved->second.c_str(), 1);
        else
            ::unsetenv(name);
    }
}

// wireplumber is stopped before pipewire, the reverse of startDaemons(). Both handles are reset,
// so startDaemons() can be called again afterwards.
void PipeWireSession::stopDaemons(int signal) {
    stop(wireplumber_, signal);
    stop(pipewire_, signal);
}

// One 20-second deadline covers both waits, so a slow pipewire start leaves less time for
// wireplumber. On failure error_ is set and returns false; children already started stay running
// until stopDaemons() or the destructor.
bool PipeWireSession::startDaemons() {
    pipewire_ = cameratest::start("pipewire", {});
    // Clients may connect once the daemon's socket exists.
    const std::string socket = folder_.file("pipewire-0");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(socket)) {
        // wait(0ms) only polls: a daemon that has already exited ends the wait at once instead of
        // after the full deadline.
        if (std::chrono::steady_clock::now() > deadline || pipewire_->wait(0ms)) {
            error_ = "pipewire did not start: " + pipewire_->error();
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    wireplumber_ = cameratest::start("wireplumber", {});
    // The session manager is up once it has its own client on the daemon.
    while (cameratest::run("pw-cli", {"ls", "Client"}, 10000).output.find("WirePlumber") ==
           std::string::npos) {
        // Exits on the shared deadline or on wireplumber's own exit, with wireplumber's error
        // text.
        if (std::chrono::steady_clock::now() > deadline || wireplumber_->wait(0ms)) {
            error_ = "wireplumber did not start: " + wireplumber_->error();
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

namespace {

// Runs gdbus call on the session bus with |args| appended after the method name. The caller reads
// gdbus's printed reply and exit status from the result.
cameratest::Run callBus(const std::string& destination, const std::string& path,
                        const std::string& method, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"call",          "--session", "--dest",   destination,
                                  "--object-path", path,        "--method", method};
    argv.insert(argv.end(), args.begin(), args.end());
    return cameratest::run("gdbus", argv, 20000);
}

// NameHasOwner replies with a boolean, which gdbus prints as text, so the answer is a search for
// "true". A failed call prints no reply and so counts as not owned.
bool busNameOwned(const std::string& name) {
    const cameratest::Run answer = callBus("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus.NameHasOwner", {name});
    return answer.output.find("true") != std::string::npos;
}

}  // namespace

// DISPLAY is set in this process first so that the environment update below has a value to pass
// on.
bool PipeWireSession::startPortal(const std::string& display) {
    // Back ends the bus starts on demand (the portal's dialogs, the permission store) see the
    // display and the session's folders.
    ::setenv("DISPLAY", display.c_str(), 1);
    // The bus copies these variables for services it activates later. The portal itself is started
    // directly and takes them from this process.
    const cameratest::Run update = cameratest::run(
        "dbus-update-activation-environment",
        {"DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"});
    if (update.status != 0) {
        error_ = "the bus took no environment: " + update.error;
        return false;
    }
    portal_ = cameratest::start("/usr/libexec/xdg-desktop-portal", {});
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The portal counts as up once it owns its bus name. This is polled every 50 ms for up to 30
    // seconds, and the portal's early exit ends the wait.
    while (!busNameOwned("org.freedesktop.portal.Desktop")) {
        if (std::chrono::steady_clock::now() > deadline || portal_->wait(0ms)) {
            error_ = "xdg-desktop-portal did not start: " + portal_->error();
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    // The arguments are the table, the flag that creates the table if missing, the entry id, the
    // application id and the permission list.
    const cameratest::Run allow =
        callBus("org.freedesktop.impl.portal.PermissionStore",
                "/org/freedesktop/impl/portal/PermissionStore",
                "org.freedesktop.impl.portal.PermissionStore.SetPermission",
                {"devices", "true", "camera", "", "['yes']"});
    if (allow.status != 0) {
        error_ = "the camera could not be allowed: " + allow.error;
        return false;
    }
    return true;
}

// Stops only the portal process started here; services the bus activated by itself are not
// touched.
void PipeWireSession::stopPortal() {
    stop(portal_);
}

// gdbus prints the property inside a variant, so the text is searched for "true" and then "false".
// A failed call, or any other text, gives nullopt.
std::optional<bool> PipeWireSession::isCameraPresent() {
    const cameratest::Run answer =
        callBus("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                "org.freedesktop.DBus.Properties.Get",
                {"org.freedesktop.portal.Camera", "IsCameraPresent"});
    if (answer.status != 0)
        return std::nullopt;
    if (answer.output.find("true") != std::string::npos)
        return true;
    if (answer.output.find("false") != std::string::npos)
        return false;
    return std::nullopt;
}

namespace {

// The script and the node name reach python3 as $0 and $1 of sh -c, so the shell does not parse
// either one. Each line is split at its first tab, so later tabs stay in the value. Lines without
// a tab are dropped, and a repeated key keeps its last value. No matching node, or a failed
// pw-dump, gives an empty map.
std::map<std::string, std::string> dumpNode(const std::string& nodeName) {
    const cameratest::Run dump = cameratest::run(
        "sh", {"-c", "pw-dump | python3 -c \"$0\" \"$1\"", NodePropertiesScript, nodeName}, 20000);
    std::map<std::string, std::string> props;
    std::istringstream lines(dump.output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            props[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return props;
}

}  // namespace

// Polls dumpNode every 100 ms until the node appears. After the deadline the last, empty, result
// is returned. A timeoutMs of zero or less still makes one attempt.
std::map<std::string, std::string> PipeWireSession::nodeProperties(const std::string& nodeName,
                                                                   int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::map<std::string, std::string> props = dumpNode(nodeName);
        if (!props.empty() || std::chrono::steady_clock::now() > deadline)
            return props;
        std::this_thread::sleep_for(100ms);
    }
}

// Runs once, without waiting: a node not present yet, or one with no EnumFormat, gives an empty
// vector. Empty lines come from entries that hold none of the listed keys, and they are skipped.
std::vector<std::string> PipeWireSession::nodeFormats(const std::string& nodeName) {
    const cameratest::Run dump = cameratest::run(
        "sh", {"-c", "pw-dump | python3 -c \"$0\" \"$1\"", NodeFormatsScript, nodeName}, 20000);
    std::vector<std::string> formats;
    std::istringstream lines(dump.output);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            formats.push_back(line);
    return formats;
}

// The mirror image of nodeProperties: polls until dumpNode finds nothing. A failed pw-dump also
// reads as empty, so it counts as gone.
bool PipeWireSession::nodeGone(const std::string& nodeName, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!dumpNode(nodeName).empty()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}
