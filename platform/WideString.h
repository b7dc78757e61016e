#pragma once

#include <string>
#include <string_view>

// Text crosses the library interfaces as zero-terminated wide strings (UTF-32 here) and meets
// the file system and the text engines as UTF-8.

// Appends the UTF-8 form of |text| to a cleared |utf8|. Returns false for a null text or one
// holding a value that is no Unicode scalar value; such values are left out of |utf8|.
bool utf8FromWide(const wchar_t* text, std::string* utf8);

// The UTF-8 form of |text|, values that are no Unicode scalar value left out; empty for null.
std::string toUtf8(const wchar_t* text);

// The wide form of UTF-8 |text|; malformed sequences become U+FFFD.
std::wstring wideFromUtf8(std::string_view text);
