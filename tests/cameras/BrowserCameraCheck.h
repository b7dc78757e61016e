#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "CameraTestSupport.h"

// A real browser, headless, opening a camera the way a meeting page does: the page
// browser/camera.html lists the cameras, opens the one whose label holds the wanted name, counts
// its frames and measures the mean colour of each quadrant of a frame. The browser needs a
// PipeWire session with the desktop portal (PipeWireSession::startPortal) in its environment.
namespace cameratest {

enum class Browser { Chromium, Firefox };

struct CameraCheck {
    // "ok", "notfound", "error <name>: <message>", or empty when the page never finished.
    std::string result;
    std::vector<std::string> cameras;  // the labels listed
    // Mean colour in the middle of the top left, top right, bottom left and bottom right
    // quadrants of an upright frame.
    std::array<Rgb, 4> quadrants{};
    double fps = 0;
    // Every other line the page printed, by its first word (CYCLES, SECONDREADER, SIZE, ...).
    std::map<std::string, std::string> lines;
    std::string log;  // what the browser printed, for failure messages
};

const char* nameOf(Browser browser);

// Runs the page in |browser| with its profile in |profileFolder| and waits up to |timeoutMs|
// for its outcome. |query| is added to the page's address ("camera=TernBox&seconds=3").
CameraCheck checkCamera(Browser browser, const std::string& profileFolder, const std::string& query,
                        int timeoutMs = 50000);

// The same mean colours measured on an upright BGR frame (as ternbox-vcamread's snapshot).
std::array<Rgb, 4> quadrantMeans(const std::vector<std::uint8_t>& frame);

}  // namespace cameratest
