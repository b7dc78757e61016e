#pragma once

#include <cstdint>
#include <memory>

#include "overlayengine/OverlayEngineExport.h"

// The caption and its font, read once by TextEffect32::setTextParam.
struct TextParamInfo {
    std::uint32_t clrText = 0xFF000000;  // 0xAARRGGBB
    const wchar_t* szText = nullptr;     // zero-terminated, may hold line breaks
    int point = 20;                      // font size in points
    const wchar_t* szFont = nullptr;     // font family name
};

// Where and how the caption's band is drawn; copied whole by TextEffect32::setTextScroll.
struct TextScrollInfo {
    std::int32_t offset = 0;  // distance of the band from its edge, percent of the free height
    std::int32_t margin = 0;  // pixels added to that distance
    std::int32_t speed = 30;  // the caption moves max(speed / 10, 1) pixels a frame
    std::uint32_t clrBk = 0;  // band colour 0xAARRGGBB, its alpha is the band's opacity
    std::int32_t useBk = 1;   // draw the band (only the low byte counts)
    std::int32_t pos = 0;     // 0: distance from the top edge, otherwise from the bottom edge
    std::int32_t direct = 1;  // 0 left to right, 1 right to left, otherwise still and centred
};
static_assert(sizeof(TextScrollInfo) == 28);

class TextMixer;

// Draws a caption, still or scrolling, over a band of every frame. Frames are width x height,
// 4 bytes a pixel, bottom-up. Parameters may change from another thread while frames are drawn.
class OVERLAYENGINE_EXPORT TextEffect32 {
public:
    TextEffect32(int width, int height);
    ~TextEffect32();
    TextEffect32(const TextEffect32&) = delete;
    TextEffect32& operator=(const TextEffect32&) = delete;

    // Renders the caption; a text that measures to nothing keeps the previous caption.
    void setTextParam(TextParamInfo* info);
    void setTextScroll(TextScrollInfo* info);
    // Draws into |frame| in place; a buffer smaller than the frame size is left alone.
    void process(char* frame, int size);

private:
    std::unique_ptr<TextMixer> d;
};
