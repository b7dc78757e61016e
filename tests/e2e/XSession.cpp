/*
 * Brings up a private virtual X server for end-to-end tests and prepares the folder and
 * environment that the tested programs run in. The constructor lays out the folder. start launches
 * the server, waits until it accepts connections and fills env_. startTray and startProgram launch
 * children with that environment, so they depend on a prior successful start. On destruction the
 * server is stopped first, and the folder is kept when any test of the run has failed.
 */
#include "XSession.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "WaitUntil.h"
#include "X11Probe.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::unique_ptr<ChildProcess> startXServer(const std::string& logPath, std::string* display) {
    // -displayfd 1 makes the server pick a free display and write its number to its output, which
    // goes to logPath. The server has one 1280x1024 screen at 24 bits and does not listen on TCP.
    auto server = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-noreset", "-screen", "0",
                                 "1280x1024x24", "-nolisten", "tcp"},
        ChildProcess::logged(environmentWith({}), logPath));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
        // -displayfd writes the display number alone on a line once the server listens.
        std::ifstream in(logPath);
        std::string line;
        while (std::getline(in, line)) {
            // A line of digits only, such as "99", becomes ":99". Other log lines are skipped. The
            // log is reopened and reread from the start on each 50 ms round.
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
                *display = ":" + line;
                return server;
            }
        }
        std::this_thread::sleep_for(50ms);
    } while (server->isRunning() && std::chrono::steady_clock::now() < deadline);
    return nullptr;
}

XSession::XSession(const std::string& prefix) : root_(prefix) {
    for (const char* dir : {"home", "run", "config", "data"})
        fs::create_directories(root_.file(dir));
    // The XDG base directory rules require the runtime directory to be accessible by its owner
    // only (0700), so its mode is replaced outright.
    fs::permissions(root_.file("run"), fs::perms::owner_all, fs::perm_options::replace);
}

XSession::~XSession() {
    // Stops the server before the folder's fate is decided, so the kept log is complete.
    server_.reset();
    if (::testing::UnitTest::GetInstance()->Failed()) {
        root_.keep();
        std::fprintf(stderr, "logs kept in %s\n", root().c_str());
    }
}

bool XSession::start(const Environment& extra) {
    server_ = startXServer(root_.file("xvfb.log").string(), &display_);
    // Each attempt opens and then closes a connection. -noreset keeps the server from resetting
    // when such a short-lived client leaves.
    if (!server_ || !waitUntil([&] { return X11Probe(display_).isOpen(); }, 10s))
        return false;
    env_ = environmentWith({{"DISPLAY", display_},
                            {"HOME", root_.file("home").string()},
                            {"XDG_RUNTIME_DIR", root_.file("run").string()},
                            {"XDG_CONFIG_HOME", root_.file("config").string()},
                            {"XDG_DATA_HOME", root_.file("data").string()},
                            {"QT_QPA_PLATFORM", "xcb"},
                            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
    // Without WAYLAND_DISPLAY, programs cannot reach a compositor outside the session.
    // QT_QPA_PLATFORM=xcb above sends Qt programs to this X server.
    env_.erase("WAYLAND_DISPLAY");
    // The window's texts as written (Chinese), which these tests read; a test asks for another
    // language through |extra|.
    env_["LANG"] = "zh_CN.UTF-8";
    // These variables take precedence over LANG, so they are removed to let the forced locale
    // apply.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env_.erase(name);
    // The extra entries are applied last, so they override everything above, LANG included.
    for (const auto& [key, value] : extra)
        env_[key] = value;
    return true;
}

std::unique_ptr<ChildProcess> XSession::startTray(X11Probe& probe) const {
    auto tray = startProgram({"trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                              "request", "--heighttype", "pixel", "--height", "32"},
                             "trayer.log");
    // The tray counts as up once its selection has an owner. On timeout, the started tray process
    // is dropped together with the unique_ptr it was held in.
    if (!waitUntil([&] { return probe.hasSystemTray(); }, 20s))
        return nullptr;
    return tray;
}

std::unique_ptr<ChildProcess> XSession::startProgram(const std::vector<std::string>& argv,
                                                     const std::string& logName) const {
    // Each program gets a copy of env_ as it was set by start, with stdout and stderr logged to a
    // file in the session folder.
    return std::make_unique<ChildProcess>(argv,
                                          ChildProcess::logged(env_, root_.file(logName).string()));
}
