/*
 * Exposes a TextMixer through the library's caption interface, forwarding the caption text, its
 * placement and each processed frame, and logging any std::exception instead of letting it out.
 */
#include "overlayengine/TextEffect32.h"

#include <exception>

#include "DebugOutput.h"
#include "TextMixer.h"

// No exception leaves the library: a caption that fails to render or draw is left out.
TextEffect32::TextEffect32(int width, int height) : d(std::make_unique<TextMixer>(width, height)) {}

TextEffect32::~TextEffect32() = default;

void TextEffect32::setTextParam(TextParamInfo* info) {
    // The caption is rendered inside this call, so font or drawing failures show up here rather
    // than in process.
    try {
        d->setTextParam(info);
    } catch (const std::exception& e) {
        debugOutput("TextEffect32: cannot render the caption: %s", e.what());
    }
}

void TextEffect32::setTextScroll(TextScrollInfo* info) {
    try {
        d->setTextScroll(info);
    } catch (const std::exception& e) {
        debugOutput("TextEffect32: cannot place the caption: %s", e.what());
    }
}

void TextEffect32::process(char* frame, int size) {
    try {
        d->process(frame, size);
    } catch (const std::exception& e) {
        debugOutput("TextEffect32: cannot draw: %s", e.what());
    }
}
