/*
 * Encodes each code point of a wide path as one to four UTF-8 bytes, and refuses the whole path at
 * the first NUL, surrogate or value past U+10FFFF instead of writing a replacement.
 */
#include "WidePath.h"

#include <cstdint>

std::optional<std::string> wideToUtf8(std::wstring_view path) {
    std::string out;
    // One byte per character is only the lower bound; longer sequences grow the string further.
    out.reserve(path.size());
    for (const wchar_t wc : path) {
        const auto c = static_cast<std::uint32_t>(wc);
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three-byte form, for example U+20AC: 0x20AC >> 12 gives 0xE2, the middle six bits
            // give 0x82 and the low six give 0xAC.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}
