/*
 * Builds the shared fixtures for the camera tests: a source that paints a fixed four-colour
 * picture once, helpers that find and run programs on PATH, and readers that cut raw 24-bit frames
 * from a file and sample them. The source's canvas is bottom-up with four bytes per pixel, while
 * the frames read back are upright BGR with three.
 */
#include "CameraTestSupport.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace cameratest {

CornerSource::CornerSource() : VideoSource(TypeOther) {
    resize(Width, Height);
    std::vector<std::uint8_t> canvas(std::size_t(frameBytesFor(Width, Height)));
    for (int y = 0; y < Height; ++y) {
        // The canvas runs bottom-up: its first row is the picture's last.
        const bool top = Height - 1 - y < Height / 2;
        for (int x = 0; x < Width; ++x) {
            const Rgb c = top ? (x < Width / 2 ? TopLeft : TopRight)
                              : (x < Width / 2 ? BottomLeft : BottomRight);
            std::uint8_t* p = &canvas[(std::size_t(y) * Width + x) * 4];
            p[0] = std::uint8_t(c.b), p[1] = std::uint8_t(c.g), p[2] = std::uint8_t(c.r);
            p[3] = 0xff;
        }
    }
    setFrame(canvas.data(), int(canvas.size()));
}

std::string which(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    // With PATH unset, only these two folders are searched, and the first executable match wins.
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    // Empty means not found, and start then passes that empty string as the program itself.
    return {};
}

std::unique_ptr<ChildProcess> start(const std::string& program,
                                    const std::vector<std::string>& args) {
    std::vector<std::string> argv{which(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(argv);
}

Run run(const std::string& program, const std::vector<std::string>& args, int timeoutMs) {
    auto child = start(program, args);
    Run result;
    result.status = child->wait(std::chrono::milliseconds(timeoutMs));
    // Output is read only after wait returns, whether the child ended or the timeout passed.
    result.output = child->output();
    result.error = child->error();
    return result;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, and splitFrames then gives no frames.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::vector<std::uint8_t>> splitFrames(const std::vector<std::uint8_t>& bytes) {
    constexpr std::size_t FrameBytes = std::size_t(Width) * Height * 3;
    std::vector<std::vector<std::uint8_t>> frames;
    // Each frame is 640 × 480 × 3 = 921600 bytes, and a trailing part frame is dropped, so
    // 2,000,000 bytes give two frames.
    for (std::size_t at = 0; at + FrameBytes <= bytes.size(); at += FrameBytes)
        frames.emplace_back(bytes.begin() + std::ptrdiff_t(at),
                            bytes.begin() + std::ptrdiff_t(at + FrameBytes));
    return frames;
}

Rgb colourAt(const std::vector<std::uint8_t>& frame, int x, int y) {
    // Nothing is bounds-checked, so x and y must lie inside a whole frame.
    const std::uint8_t* p = frame.data() + (std::size_t(y) * Width + x) * 3;
    return {p[2], p[1], p[0]};
}

bool showsCorners(const std::vector<std::uint8_t>& frame, int tolerance, std::string* why) {
    struct Spot {
        int x, y;
        Rgb expected;
        const char* name;
    };
    // Each spot is the centre of a quadrant, well away from the colour edges: (160,120),
    // (480,120), (160,360), (480,360).
    const Spot spots[] = {{Width / 4, Height / 4, TopLeft, "top left"},
                          {Width * 3 / 4, Height / 4, TopRight, "top right"},
                          {Width / 4, Height * 3 / 4, BottomLeft, "bottom left"},
                          {Width * 3 / 4, Height * 3 / 4, BottomRight, "bottom right"}};
    for (const Spot& spot : spots) {
        const Rgb seen = colourAt(frame, spot.x, spot.y);
        if (std::abs(seen.r - spot.expected.r) > tolerance ||
            std::abs(seen.g - spot.expected.g) > tolerance ||
            std::abs(seen.b - spot.expected.b) > tolerance) {
            // Only the first corner out of tolerance is reported, and on success why is left
            // untouched.
            if (why != nullptr) {
                std::ostringstream text;
                text << spot.name << " is " << seen.r << "," << seen.g << "," << seen.b << ", not "
                     << spot.expected.r << "," << spot.expected.g << "," << spot.expected.b;
                *why = text.str();
            }
            return false;
        }
    }
    return true;
}

}  // namespace cameratest
