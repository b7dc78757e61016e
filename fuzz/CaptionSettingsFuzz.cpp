// The caption's settings string: whatever is read from a settings file, writing it and reading
// it again gives the same settings (the round trip the caption view relies on), and the size
// read is never above the largest.

#include <cstddef>
#include <cstdint>
#include <string>

#include "CaptionSettings.h"

namespace {

bool same(const CaptionSettings& a, const CaptionSettings& b) {
    return a.open == b.open && a.clrText == b.clrText && a.szText == b.szText &&
           a.point == b.point && a.szFont == b.szFont && a.scroll.clrBk == b.scroll.clrBk &&
           a.scroll.useBk == b.scroll.useBk && a.scroll.direct == b.scroll.direct &&
           a.scroll.offset == b.scroll.offset && a.scroll.pos == b.scroll.pos &&
           a.scroll.speed == b.scroll.speed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Wide characters as the settings store hands them over, any value.
    std::wstring text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text.push_back(wchar_t(data[i] | data[i + 1] << 8));
    const CaptionSettings read = readCaptionSettings(text);
    if (read.point > CaptionMaxPoint)
        __builtin_trap();
    if (!same(readCaptionSettings(writeCaptionSettings(read)), read))
        __builtin_trap();
    return 0;
}
