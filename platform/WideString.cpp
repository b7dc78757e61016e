/*
 * Converts between wide text, taken as one code point per wchar_t, and UTF-8. Encoding writes 1 to
 * 4 bytes per scalar value and drops surrogates and values above 0x10FFFF. Decoding reads the
 * length from the lead byte and turns any malformed, truncated, overlong or out-of-range sequence
 * into U+FFFD, one for each byte that starts a bad sequence.
 */
#include "WideString.h"

#include <cstdint>

namespace {

bool isScalarValue(std::uint32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

void appendUtf8(std::uint32_t c, std::string& out) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        // Two bytes for 0x80..0x7FF: 0xE9 gives 0xC3 then 0xA9.
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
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

}  // namespace

bool utf8FromWide(const wchar_t* text, std::string* utf8) {
    utf8->clear();
    if (!text)
        return false;
    bool valid = true;
    for (; *text; ++text) {
        const auto c = std::uint32_t(*text);
        // A bad value is skipped, not replaced, and the rest of the text is still converted.
        if (isScalarValue(c))
            appendUtf8(c, *utf8);
        else
            valid = false;
    }
    return valid;
}

std::string toUtf8(const wchar_t* text) {
    std::string out;
    utf8FromWide(text, &out);
    return out;
}

std::wstring wideFromUtf8(std::string_view text) {
    std::wstring out;
    constexpr wchar_t Replacement = 0xFFFD;
    for (size_t i = 0; i < text.size();) {
        const auto lead = std::uint8_t(text[i]);
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        if (length == 0 || i + size_t(length) > text.size()) {
            out += Replacement;
            // Stepping one byte lets the next byte be read afresh, so a stray continuation byte or
            // a cut-off sequence costs one U+FFFD per byte.
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three,
        // 0x07 for four.
        std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
        bool ok = true;
        for (int k = 1; k < length; ++k) {
            const auto next = std::uint8_t(text[i + size_t(k)]);
            ok = ok && (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms and values outside Unicode are malformed too.
        static constexpr std::uint32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, below Smallest[2] = 0x80, so it is rejected.
        if (!ok || c < Smallest[length] || !isScalarValue(c)) {
            out += Replacement;
            ++i;
            continue;
        }
        out += wchar_t(c);
        i += size_t(length);
    }
    return out;
}
