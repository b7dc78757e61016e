/*
 * Turns CaptionSettings into a "key:value;" string and back. Writing goes through a sorted map and
 * escapes the text's separators; reading splits on ';' and then ':', drops empty pieces, and
 * parses numbers strictly, so a bad number reads as 0.
 */
#include "CaptionSettings.h"

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <map>
#include <vector>

namespace {

// The search resumes after the inserted text, so a replacement is never scanned again.
std::wstring replaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
    size_t at = 0;
    while ((at = text.find(from, at)) != std::wstring::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// Example: "a;;b;" with ';' gives {"a", "b"}; once start passes the end the loop stops.
std::vector<std::wstring> splitSkippingEmpty(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::wstring::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Whole-string decimal numbers; anything else reads as 0.
long long toNumber(const std::wstring& value, bool isUnsigned) {
    if (value.empty())
        return 0;
    wchar_t* end = nullptr;
    // errno is cleared so only this call's overflow counts.
    errno = 0;
    // wcstoull wraps a negative input such as "-1" to a huge value, so the next check rejects a
    // leading minus and anything over 32 bits.
    const long long n = isUnsigned ? static_cast<long long>(std::wcstoull(value.c_str(), &end, 10))
                                   : std::wcstoll(value.c_str(), &end, 10);
    if (errno != 0 || !end || *end != L'\0')
        return 0;
    if (isUnsigned && (value[0] == L'-' || n < 0 || n > 0xFFFFFFFFLL))
        return 0;
    if (!isUnsigned && (n < -2147483648LL || n > 2147483647LL))
        return 0;
    return n;
}

int toInt(const std::wstring& value) {
    return int(toNumber(value, false));
}

std::uint32_t toUInt(const std::wstring& value) {
    return std::uint32_t(toNumber(value, true));
}

}  // namespace

void setBandTransparency(CaptionSettings& s, std::uint32_t colour, int transparency) {
    if (transparency == 255) {
        s.scroll.clrBk = colour;
        s.scroll.useBk = 0;
        return;
    }
    // Example: alpha 0x80 with t = 64 gives 0x80 & 0xBF = 0x80, unchanged; with alpha 0xFF it
    // gives 0xBF.
    const std::uint32_t alpha = (colour >> 24) & std::uint32_t(255 - transparency) & 0xFF;
    s.scroll.clrBk = (colour & 0x00FFFFFF) | alpha << 24;
    s.scroll.useBk = 1;
}

std::wstring writeCaptionSettings(const CaptionSettings& s) {
    std::map<std::wstring, std::wstring> items;
    items[L"bopen"] = s.open ? L"1" : L"0";
    items[L"clrBk"] = std::to_wstring(s.scroll.clrBk);
    items[L"clrText"] = std::to_wstring(s.clrText);
    items[L"direct"] = std::to_wstring(s.scroll.direct);
    items[L"offset"] = std::to_wstring(s.scroll.offset);
    items[L"point"] = std::to_wstring(s.point);
    items[L"pos"] = std::to_wstring(s.scroll.pos);
    items[L"speed"] = std::to_wstring(s.scroll.speed);
    items[L"szFont"] = s.szFont;
    items[L"szText"] = replaceAll(replaceAll(s.szText, L":", L"&nbnb"), L";", L"&nbcb");
    // Only the low byte of useBk decides the stored switch.
    items[L"useBk"] = (s.scroll.useBk & 0xFF) ? L"1" : L"0";
    std::wstring out;
    for (const auto& [key, value] : items)
        out += key + L":" + value + L";";
    return out;
}

CaptionSettings readCaptionSettings(const std::wstring& text) {
    CaptionSettings s;
    for (const std::wstring& item : splitSkippingEmpty(text, L';')) {
        // An item whose value is empty or holds a bare ':' does not split into exactly two pieces
        // and is skipped, which is why the text's colons are escaped.
        const std::vector<std::wstring> pair = splitSkippingEmpty(item, L':');
        if (pair.size() != 2)
            continue;
        const std::wstring& key = pair[0];
        const std::wstring& value = pair[1];
        if (key == L"bopen")
            s.open = value == L"1";
        else if (key == L"clrBk")
            s.scroll.clrBk = toUInt(value);
        else if (key == L"clrText")
            s.clrText = toUInt(value);
        else if (key == L"direct")
            s.scroll.direct = toInt(value);
        else if (key == L"offset")
            s.scroll.offset = toInt(value);
        else if (key == L"point")
            s.point = std::min(toInt(value), CaptionMaxPoint);
        else if (key == L"pos")
            s.scroll.pos = toInt(value);
        else if (key == L"speed")
            s.scroll.speed = toInt(value);
        else if (key == L"szFont")
            s.szFont = value;
        else if (key == L"szText")
            s.szText = replaceAll(replaceAll(value, L"&nbnb", L":"), L"&nbcb", L";");
        else if (key == L"useBk")
            s.scroll.useBk = value == L"1" ? 1 : 0;
    }
    return s;
}
