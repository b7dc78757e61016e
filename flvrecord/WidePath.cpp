/*
 * Encodes a NUL-terminated wide string as UTF-8 one code point at a time, using one to four bytes
 * chosen by range. A null path, a surrogate or a value above 0x10FFFF returns false and leaves
 * whatever was encoded before it in the string.
 */
#include "WidePath.h"

bool utf8FromWide(const wchar_t* path, std::string* utf8) {
    utf8->clear();
    if (!path)
        return false;
    for (const wchar_t* p = path; *p; ++p) {
        const auto c = std::uint32_t(*p);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (c < 0x80) {
            utf8->push_back(char(c));
        } else if (c < 0x800) {
            // U+00E9 gives C3 A9.
            utf8->push_back(char(0xC0 | (c >> 6)));
            utf8->push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            utf8->push_back(char(0xE0 | (c >> 12)));
            utf8->push_back(char(0x80 | ((c >> 6) & 0x3F)));
            utf8->push_back(char(0x80 | (c & 0x3F)));
        } else {
            utf8->push_back(char(0xF0 | (c >> 18)));
            utf8->push_back(char(0x80 | ((c >> 12) & 0x3F)));
            utf8->push_back(char(0x80 | ((c >> 6) & 0x3F)));
            utf8->push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return true;
}
