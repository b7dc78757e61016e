/*
 * Turns the text the crash handler writes back into a CrashReport and derives the loaded code
 * objects from its memory map. parse() wants the exact first line, then reads "key: value" lines
 * in any order, skipping unknown keys and lines without ": "; "frames" is followed by that many
 * address lines, and "maps:" takes the rest of the text verbatim. load() only reads a file into a
 * string for parse(). loadedObjects() reduces the map text to the files mapped executable, each
 * with its lowest mapping address.
 */
#include "CrashReport.h"

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// Parsing stops at the first non-digit; text with no digits, or too large for 64 bits, leaves 0
// because from_chars does not change the value then.
uint64_t parseNumber(const std::string& text, int base) {
    std::string_view digits(text);
    if (base == 16 && digits.substr(0, 2) == "0x")
        digits.remove_prefix(2);
    uint64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    return value;
}

// "11 SIGSEGV" → 11 and "SIGSEGV".
void splitNumberAndName(const std::string& value, int* number, std::string* name) {
    // Without a space the whole value is the number and the name stays empty.
    const auto space = value.find(' ');
    *number = int(parseNumber(value.substr(0, space), 10));
    *name = space == std::string::npos ? std::string() : value.substr(space + 1);
}

}  // namespace

std::optional<CrashReport> CrashReport::parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    // Any other first line, such as another format number, is refused.
    if (!std::getline(in, line) || line != "crash report 1")
        return std::nullopt;
    CrashReport report;
    bool haveSignal = false;
    while (std::getline(in, line)) {
        // The map must come last: everything after it, lines that look like keys included, becomes
        // map text.
        if (line == "maps:") {
            std::ostringstream rest;
            rest << in.rdbuf();
            report.maps = rest.str();
            break;
        }
        // Split at the first ": ", so "thread name: a: b" keeps the value "a: b".
        const auto colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, colon);
        const std::string value = line.substr(colon + 2);
        if (key == "app") {
            report.appName = value;
        } else if (key == "version") {
            report.version = value;
        } else if (key == "signal") {
            splitNumberAndName(value, &report.signal, &report.signalName);
            // A missing, zero or unreadable signal makes the whole report refused below, unless a
            // later signal line is valid.
            haveSignal = report.signal > 0;
        } else if (key == "code") {
            int code = 0;
            // Only the name is kept; the number is read and dropped.
            splitNumberAndName(value, &code, &report.codeName);
        } else if (key == "address") {
            // Works with or without the "0x" prefix.
            report.address = parseNumber(value, 16);
        } else if (key == "sender") {
            report.sender = long(parseNumber(value, 10));
        } else if (key == "pid") {
            report.pid = long(parseNumber(value, 10));
        } else if (key == "thread") {
            report.thread = long(parseNumber(value, 10));
        } else if (key == "thread name") {
            report.threadName = value;
        } else if (key == "main thread") {
            report.mainThread = value == "yes";
        } else if (key == "time") {
            report.time = value;
        } else if (key == "pc found") {
            report.pcFound = value == "yes";
        } else if (key == "frames") {
            const auto count = parseNumber(value, 10);
            // Text that ends early gives fewer frames without error; a line that is not hex
            // becomes address 0.
            for (uint64_t i = 0; i < count && std::getline(in, line); ++i)
                report.frames.push_back(parseNumber(line, 16));
        }
    }
    if (!haveSignal)
        return std::nullopt;
    return report;
}

std::optional<CrashReport> CrashReport::load(const std::string& path) {
    // Binary mode, so the text reaches parse() byte for byte.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

std::vector<CrashReport::LoadedObject> CrashReport::loadedObjects() const {
    // Lines: "start-end perms offset dev inode path".
    std::map<std::string, uint64_t> lowest;
    std::map<std::string, bool> executable;
    std::vector<std::string> order;
    std::istringstream in(maps);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        // For "7f12a000-7f12c000 r-xp 00000000 08:01 1234 /usr/lib/libc.so.6" the path is
        // /usr/lib/libc.so.6 and the start 0x7f12a000.
        fields >> range >> perms >> offset >> device >> inode;
        // The rest of the line after the fifty field, spaces included; anonymous mappings and
        // names such as "[heap]" have no leading '/' and are skipped.
        std::getline(fields >> std::ws, path);
        if (path.empty() || path[0] != '/')
            continue;
        const uint64_t start = parseNumber(range.substr(0, range.find('-')), 16);
        const auto [at, added] = lowest.emplace(path, start);
        if (added)
            order.push_back(path);
        else if (start < at->second)
            at->second = start;
        // The third permission letter marks code; the base still counts every mapping of the file,
        // executable or not.
        if (perms.size() > 2 && perms[2] == 'x')
            executable[path] = true;
    }
    // Code only: fonts, locale data and shared memory are mapped too.
    std::vector<LoadedObject> objects;
    // Files mapped only without execute permission are left out.
    for (const std::string& path : order)
        if (executable[path])
            objects.push_back({lowest[path], path});
    return objects;
}
