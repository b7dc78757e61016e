/*
 * Plays a movie through its host and blends the host's latest straight-alpha picture over video
 * frames. The constructor prepares the host, process draws at once without the inherited frame
 * clock, and nextFrame only reports the movie's frame period.
 */
#include "FlashMixer.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "AlphaBlend.h"
#include "DebugOutput.h"
#include "WideString.h"

FlashMixer::FlashMixer(const wchar_t* movie, int width, int height) {
    host_.SetStraightAlpha(true);
    std::string path;
    if (!host_.Create(width, height) || !utf8FromWide(movie, &path) || host_.LoadMovie(path) != 0)
        debugOutput("FlashMixer: the movie does not play");
}

FlashMixer::~FlashMixer() = default;

void FlashMixer::process(char* frame, int size) {
    draw(frame, size, 0);
}

void FlashMixer::nextFrame(int index, int* next, int* delay) {
    *next = index;
    *delay = int(std::lround(1000.0 / host_.Control().frameRate()));
}

void FlashMixer::draw(char* frame, int size, int) {
    const int w = host_.Width(), h = host_.Height();
    if (frame == nullptr || size < w * h * 4)
        return;
    std::lock_guard guard(host_.BitsLock());
    if (host_.Bits().empty())
        return;  // nothing drawn yet: the movie never played
    alphaBlend(reinterpret_cast<std::uint8_t*>(frame), w * 4, host_.Bits().data(), w * 4, w, h);
}
