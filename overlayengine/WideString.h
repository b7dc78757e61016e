#pragma once

#include <string>

// UTF-8 form of a zero-terminated wide (UTF-32) string; null gives an empty string and code
// points that are not valid Unicode are dropped.
std::string toUtf8(const wchar_t* text);
