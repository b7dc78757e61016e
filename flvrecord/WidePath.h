#pragma once

#include <cstdint>
#include <string>

// A path as it crosses the library boundary (UTF-32 code points) in the file system's UTF-8.
// False for a null path or one holding a value that is no Unicode scalar.
bool utf8FromWide(const wchar_t* path, std::string* utf8);
