/*
 * Exposes a GifMixer through the library's picture interface. The setters and process forward to
 * the mixer only when it was built, and exceptions from building or drawing are caught and logged.
 */
#include "overlayengine/PicEffect32.h"

#include <exception>

#include "DebugOutput.h"
#include "GifMixer.h"

// No exception leaves the library: a picture that fails to load or draw draws nothing.
PicEffect32::PicEffect32(const wchar_t* file, int width, int height) {
    try {
        d = std::make_unique<GifMixer>(file, width, height);
    } catch (const std::exception& e) {
        debugOutput("PicEffect32: cannot load the picture: %s", e.what());
    }
}

PicEffect32::~PicEffect32() = default;

void PicEffect32::setMethod(int method) {
    // When the picture failed to load, d is null and the setting is dropped.
    if (d)
        d->setMethod(method);
}

void PicEffect32::setSpeed(float speed) {
    if (d)
        d->setSpeed(speed);
}

void PicEffect32::process(char* frame, int size) {
    if (!d)
        return;
    try {
        d->process(frame, size);
    } catch (const std::exception& e) {
        debugOutput("PicEffect32: cannot draw: %s", e.what());
    }
}
