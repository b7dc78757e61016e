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
const char* const Variables[] = {"XDG_RUNTIME_DIR", "PIPEWIRE_RUNTIME_DIR",     "XDG_STATE_HOME",
                                 "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS", "PIPEWIRE_REMOTE"};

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

void stop(std::unique_ptr<ChildProcess>& child) {
    if (!child)
        return;
    child->kill(SIGTERM);
    if (!child->wait(5s))
        child->kill(SIGKILL);
    child->wait(5s);
    child.reset();
}

}  // namespace

PipeWireSession::PipeWireSession() {
    for (const char* name : Variables) {
        if (const char* value = std::getenv(name))
            savedEnvironment_[name] = value;
        ::unsetenv(name);
    }
    if (folder_.path().empty()) {
        error_ = "no scratch folder";
        return;
    }
    ::chmod(folder_.path().c_str(), 0700);
    std::filesystem::create_directories(folder_.file("state"));
    std::filesystem::create_directories(folder_.file("config"));
    ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
    ::setenv("XDG_STATE_HOME", folder_.file("state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", folder_.file("config").c_str(), 1);

    // The bus lives as long as its shell reads its input; it says its address first.
    bus_ = cameratest::start("dbus-run-session", {"--", "/bin/sh", "-c",
                                                  "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat"});
    const std::optional<std::string> address = bus_->readLine(20s);
    if (!address || address->empty()) {
        error_ = "dbus-run-session said nothing: " + bus_->error();
        return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    ok_ = startDaemons();
}

PipeWireSession::~PipeWireSession() {
    stopDaemons();
    if (bus_) {
        bus_->closeInput();
        if (!bus_->wait(10s))
            stop(bus_);
        bus_.reset();
    }
    for (const char* name : Variables) {
        const auto saved = savedEnvironment_.find(name);
        if (saved != savedEnvironment_.end())
            ::setenv(name, saved->second.c_str(), 1);
        else
            ::unsetenv(name);
    }
}

void PipeWireSession::stopDaemons() {
    stop(wireplumber_);
    stop(pipewire_);
}

bool PipeWireSession::startDaemons() {
    pipewire_ = cameratest::start("pipewire", {});
    // Clients may connect once the daemon's socket exists.
    const std::string socket = folder_.file("pipewire-0");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(socket)) {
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
        if (std::chrono::steady_clock::now() > deadline || wireplumber_->wait(0ms)) {
            error_ = "wireplumber did not start: " + wireplumber_->error();
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

namespace {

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

bool PipeWireSession::nodeGone(const std::string& nodeName, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!dumpNode(nodeName).empty()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}
