#pragma once

#include <optional>
#include <string>
#include <string_view>

// A wide path (UTF-32 code points in wchar_t) as the UTF-8 bytes the file system takes; none
// when it holds a value that is no Unicode scalar value (a surrogate, beyond U+10FFFF) or a NUL.
std::optional<std::string> wideToUtf8(std::wstring_view path);
