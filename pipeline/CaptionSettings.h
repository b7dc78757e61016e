#pragma once

#include <cstdint>
#include <string>

#include "overlayengine/TextEffect32.h"

// Larger caption sizes read from the settings are taken as this one: a caption this large
// already overflows the 640 x 480 canvas, and the font engine's size overflows further on.
constexpr int CaptionMaxPoint = 1000;

// The caption's values as the caption view stores them: its switch, the text record's values
// (with owned strings) and the scroll record.
struct CaptionSettings {
    bool open = false;
    std::uint32_t clrText = 0xFF000000;
    std::wstring szText;
    int point = 20;
    std::wstring szFont;
    TextScrollInfo scroll;
};

// Band colour and switch from the view's colour and band transparency t (0 to 255): the colour's
// alpha is ANDed with 255 - t and the band drawn, except that t = 255 keeps the colour and draws
// no band.
void setBandTransparency(CaptionSettings& settings, std::uint32_t colour, int transparency);

// The settings string: items "key:value;" in ascending key order; the text has every ":" written
// as "&nbnb" and every ";" as "&nbcb". The band's margin is not stored.
std::wstring writeCaptionSettings(const CaptionSettings& settings);
// Reads a settings string; unknown, malformed or missing items keep the defaults; a size above
// CaptionMaxPoint reads as CaptionMaxPoint.
CaptionSettings readCaptionSettings(const std::wstring& text);
