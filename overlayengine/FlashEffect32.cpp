/*
 * Wraps a FlashMixer behind the library's flash interface, creating it once and handing it each
 * processed video frame; any std::exception from either step is caught and logged instead of
 * propagating.
 */
#include "overlayengine/FlashEffect32.h"

#include <exception>

#include "DebugOutput.h"
#include "FlashMixer.h"
#include "PlatformTypes.h"

// No exception leaves the library: a movie that fails to load or draw leaves frames unchanged.
FlashEffect32::FlashEffect32(const wchar_t* movie, int width, int height) {
    try {
        // Left null when this throws, which makes process return at once for the object's whole
        // life.
        d = std::make_unique<FlashMixer>(movie, width, height);
    } catch (const std::exception& e) {
        debugOutput("FlashEffect32: cannot load the movie: %s", e.what());
    }
}

FlashEffect32::~FlashEffect32() = default;

void FlashEffect32::process(char* frame, int size) {
    if (!d)
        return;
    try {
        d->process(frame, size);
    } catch (const std::exception& e) {
        debugOutput("FlashEffect32: cannot draw: %s", e.what());
    }
}

long FlashEffect32::CallFunction(const wchar_t*, wchar_t*, int) {
    return E_FAIL;
}

void FlashEffect32::SetCallback(FlashEvent*) {}
