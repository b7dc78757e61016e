#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SwfWriter.h"
#include "TempDir.h"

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

// Writes |bytes| to a file of that name in |folder| and returns its path.
std::string writeInto(const TempDir& folder, const std::string& name,
                      const std::vector<std::uint8_t>& bytes);
