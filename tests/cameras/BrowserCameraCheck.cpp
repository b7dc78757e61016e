/*
 * Runs a headless Chromium or Firefox on the camera page and turns its console output into a
 * CameraCheck. checkCamera builds the browser's arguments; for Firefox this first writes the
 * profile's preferences. It then starts the browser through sh with standard error merged into
 * output and reads lines until the page reports a result, the deadline passes or the browser
 * exits. Lines carrying the marker are unwrapped by messageOf and filed by parseInto.
 * quadrantMeans measures the same regions on a frame the test captured itself, so the two can be
 * compared.
 */
#include "BrowserCameraCheck.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

namespace cameratest {

namespace {

using namespace std::chrono_literals;

constexpr const char* Marker = "CAMERACHECK ";

// Chromium prints console lines on standard error with the source after them; Firefox prints
// them quoted, with JSON's quotes escaped.
std::string messageOf(const std::string& line) {
    // A line without the marker gives an empty message, which checkCamera skips.
    std::size_t start = line.find(Marker);
    if (start == std::string::npos)
        return {};
    start += std::string(Marker).size();
    std::string message = line.substr(start);
    // Drops Chromium's trailing source part, then any closing quotes or carriage return, then
    // unescapes \" so JSON labels parse; e.g. Firefox's quoted "CAMERACHECK RESULT ok" becomes
    // RESULT ok.
    const std::size_t source = message.find("\", source:");
    if (source != std::string::npos)
        message.resize(source);
    while (!message.empty() && (message.back() == '"' || message.back() == '\r'))
        message.pop_back();
    return std::regex_replace(message, std::regex(R"(\\")"), "\"");
}

std::vector<std::string> chromiumArguments(const std::string& profile, const std::string& url) {
    return {"--headless=new", "--no-sandbox", "--no-first-run", "--user-data-dir=" + profile,
            // Cameras through PipeWire and the camera portal.
            "--enable-features=WebRtcPipeWireCamera",
            // The page is allowed the camera without a prompt, and plays without a gesture.
            "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required",
            "--enable-logging=stderr", "--v=0", url};
}

std::vector<std::string> firefoxArguments(const std::string& profile, const std::string& url) {
    // The folder and user.js must exist before the browser starts, since preferences are read at
    // launch.
    std::filesystem::create_directories(profile);
    std::ofstream prefs(profile + "/user.js");
    for (const char* pref :
         {"media.navigator.permission.disabled", "media.webrtc.camera.allow-pipewire",
          "devtools.console.stdout.content"})
        prefs << "user_pref(\"" << pref << "\", true);\n";
    prefs << "user_pref(\"media.autoplay.default\", 0);\n"
             "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
             "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n";
    return {"--headless", "--no-remote", "--profile", profile, url};
}

void parseInto(CameraCheck& check, const std::string& message) {
    // The key is the first word; a message with no space is all key, with an empty value.
    const std::size_t space = message.find(' ');
    const std::string key = message.substr(0, space);
    const std::string value = space == std::string::npos ? "" : message.substr(space + 1);
    if (key == "RESULT") {
        check.result = value;
    } else if (key == "CAMERAS") {
        // Each quoted label in the value is one camera, taken without its quotes.
        const std::regex label(R"re("([^"]*)")re");
        for (std::sregex_iterator it(value.begin(), value.end(), label), end; it != end; ++it)
            check.cameras.push_back((*it)[1]);
    } else if (key == "QUADRANTS") {
        const std::regex number(R"([0-9.]+)");
        std::vector<double> values;
        for (std::sregex_iterator it(value.begin(), value.end(), number), end; it != end; ++it)
            values.push_back(std::stod(it->str()));
        // Needs twelve numbers, three per quadrant in order; with fewer, the quadrants stay zero.
        // Adding 0.5 rounds, so 12.6 becomes 13.
        for (std::size_t q = 0; q < 4 && values.size() >= 12; ++q)
            check.quadrants[q] = {int(values[q * 3] + 0.5), int(values[q * 3 + 1] + 0.5),
                                  int(values[q * 3 + 2] + 0.5)};
    } else if (key == "FPS") {
        check.fps = std::stod(value);
    } else {
        // Other keys are kept by name; a repeated key keeps its last value.
        check.lines[key] = value;
    }
}

}  // namespace

const char* nameOf(Browser browser) {
    return browser == Browser::Chromium ? "chromium" : "firefox";
}

CameraCheck checkCamera(Browser browser, const std::string& profileFolder, const std::string& query,
                        int timeoutMs) {
    const std::string url = "file://" + std::string(TERNBOX_CAMERA_PAGE) + "?" + query;
    const std::vector<std::string> args = browser == Browser::Chromium
                                              ? chromiumArguments(profileFolder, url)
                                              : firefoxArguments(profileFolder, url);
    // Each argument is wrapped in single quotes so sh passes it whole.
    std::string command = browser == Browser::Chromium ? "chromium" : "firefox-esr";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    // Both browsers' console lines on one stream.
    auto child = start("sh", {"-c", "exec " + command + " 2>&1"});
    CameraCheck check;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // readLine waits at most a second, so the deadline is checked at least once a second even when
    // the browser is silent.
    while (check.result.empty() && std::chrono::steady_clock::now() < deadline) {
        const auto line = child->readLine(1s);
        if (!line) {
            // No line and a dead child means nothing more will come.
            if (!child->isRunning())
                break;
            continue;
        }
        check.log += *line + "\n";
        const std::string message = messageOf(*line);
        if (!message.empty())
            parseInto(check, message);
    }
    // Neither browser leaves by itself once the page is done.
    child->kill(SIGTERM);
    // SIGTERM first, with ten seconds to exit, then SIGKILL.
    if (!child->wait(10s)) {
        child->kill(SIGKILL);
        child->wait(10s);
    }
    return check;
}

std::array<Rgb, 4> quadrantMeans(const std::vector<std::uint8_t>& frame) {
    std::array<Rgb, 4> means{};
    // Quadrant origins in CameraCheck's order: top left, top right, bottom left, bottom right.
    const int origins[4][2] = {{0, 0}, {Width / 2, 0}, {0, Height / 2}, {Width / 2, Height / 2}};
    for (int q = 0; q < 4; ++q) {
        // The same region as the page's: the middle of the quadrant.
        long sum[3] = {0, 0, 0}, count = 0;
        // Rows 30 to 209 and columns 40 to 279 of each quadrant: 180 × 240 = 43200 pixels.
        for (int y = origins[q][1] + 30; y < origins[q][1] + 210; ++y) {
            for (int x = origins[q][0] + 40; x < origins[q][0] + 280; ++x) {
                const Rgb c = colourAt(frame, x, y);
                sum[0] += c.r, sum[1] += c.g, sum[2] += c.b, ++count;
            }
        }
        // Adding half the count before dividing rounds to nearest: a sum of 43200 × 100 + 21600
        // gives 101.
        means[q] = {int((sum[0] + count / 2) / count), int((sum[1] + count / 2) / count),
                    int((sum[2] + count / 2) / count)};
    }
    return means;
}

}  // namespace cameratest
