#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FramePump.h"
#include "TempDir.h"
#include "VideoSource.h"

// What the camera tests share: a pump whose picture tells its corners apart, programs found on
// PATH, and the raw frames a pipeline wrote to a file.
namespace cameratest {

constexpr int Width = 640;
constexpr int Height = 480;

struct Rgb {
    int r, g, b;
};

// Upright corners of the test picture: red, green / blue, white. A turned or mirrored
// picture reads wrong at every corner.
constexpr Rgb TopLeft{255, 0, 0};
constexpr Rgb TopRight{0, 255, 0};
constexpr Rgb BottomLeft{0, 0, 255};
constexpr Rgb BottomRight{255, 255, 255};

// A running source that shows the four-corner picture.
class CornerSource : public VideoSource {
public:
    CornerSource();
    int start() override { return 0; }
    void stop() override {}
    bool isRunning() override { return true; }
};

// A pump of its own with the corner picture as its active source; not started.
struct CornerPump {
    explicit CornerPump(int fps) : pump(fps, false) { pump.setActiveSource(&source, false); }
    CornerSource source;  // outlives the pump, which points to it
    FramePump pump;
};

// The full path of |program| on PATH, empty when it is not there.
std::string which(const std::string& program);

// |program| (looked up on PATH) with |args|, run to its end within |timeoutMs|.
struct Run {
    std::optional<int> status;
    std::string output;
    std::string error;
};
Run run(const std::string& program, const std::vector<std::string>& args, int timeoutMs = 60000);
std::unique_ptr<ChildProcess> start(const std::string& program,
                                    const std::vector<std::string>& args);

std::vector<std::uint8_t> readFile(const std::string& path);

// Upright 24-bit frames (blue, green, red) cut from a file of whole frames.
std::vector<std::vector<std::uint8_t>> splitFrames(const std::vector<std::uint8_t>& bytes);
// The colour at (x, y) of an upright BGR frame.
Rgb colourAt(const std::vector<std::uint8_t>& frame, int x, int y);
// True when every corner of the upright |frame| shows its colour within |tolerance|.
bool showsCorners(const std::vector<std::uint8_t>& frame, int tolerance, std::string* why);

}  // namespace cameratest
