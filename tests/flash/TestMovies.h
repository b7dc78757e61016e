#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SwfWriter.h"

// Movies the tests of the flash stream, overlay and source share, and a folder for their files.

// One full-stage rectangle a frame, in the given colours, looping; |stopAtFirst| holds the movie
// on its first frame with a stop action.
std::vector<std::uint8_t> colourFramesMovie(const std::vector<SwfColor>& colours, double rate,
                                            int stageW = 320, int stageH = 240,
                                            bool stopAtFirst = false);

// Runs the calling thread's default GLib main context (where the movie timers live) for |ms|
// milliseconds, or until |done| holds; returns whether it does.
void runMainContextFor(int ms);
bool runMainContextUntil(const std::function<bool()>& done, int ms);

// A scratch folder removed with everything in it when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    // Writes |bytes| to a file of that name in the folder and returns its path.
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

private:
    std::string path_;
};
