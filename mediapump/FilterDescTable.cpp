/*
 * Reads the filter-description XML into a per-role table and tests check-byte rules against an
 * open file. Parse walks each child of the root "list" element and keeps those that have an ftype
 * and a clsid child. It collects their check-byte quadruplets and major/subtype pairs and appends
 * each description to its role in document order. A rule matches only when it is non-empty and
 * every one of its groups matches. Each group seeks to its offset, where a negative offset counts
 * from the end, reads count bytes and compares them, masked, with the hex value.
 */
#include "FilterDescTable.h"

#include <tinyxml2.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "DebugOutput.h"
#include "WideString.h"

namespace {

// Splits at every comma and keeps empty fields: "a, ,b" gives "a", "" and "b". An empty text gives
// one empty part, and null gives none.
std::vector<std::string> splitAtCommas(const char* text) {
    std::vector<std::string> parts;
    if (text == nullptr) {
        return parts;
    }
    std::string current;
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == '\0') {
            // Surrounding white space is layout, not content.
            const size_t first = current.find_first_not_of(" \t\r\n");
            const size_t last = current.find_last_not_of(" \t\r\n");
            parts.push_back(first == std::string::npos ? std::string()
                                                       : current.substr(first, last - first + 1));
            current.clear();
            if (*p == '\0') {
                break;
            }
        } else {
            current += *p;
        }
    }
    return parts;
}

// Parses hex digit pairs; false for an odd number of digits or a non-hex digit.
bool hexBytes(const std::string& text, std::vector<unsigned char>* bytes) {
    bytes->clear();
    if (text.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
        // Each pair is checked before strtoul, which would otherwise stop silently at a bad digit.
        // "0F" gives 15, while "0G" fails.
        const char pair[3] = {text[i], text[i + 1], '\0'};
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
            return false;
        }
        bytes->push_back(static_cast<unsigned char>(std::strtoul(pair, nullptr, 16)));
    }
    return true;
}

// Decimal only, and the whole text must be consumed: "12" gives 12, while "12x", "" and
// out-of-range texts fail.
bool parseLong(const std::string& text, long long* value) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') {
        return false;
    }
    *value = v;
    return true;
}

// Attribute texts are UTF-8 here; a leading byte-order mark is dropped.
std::wstring wideAttribute(const tinyxml2::XMLElement* e, const char* name) {
    const char* value = e->Attribute(name);
    if (value == nullptr) {
        return {};
    }
    std::string_view text(value);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    return wideFromUtf8(text);
}

}  // namespace

// A linear search using MediaTypePair equality; an empty list accepts nothing.
bool FilterDesc::accepts(const MediaTypePair& type) const {
    for (const MediaTypePair& t : mediaTypes) {
        if (t == type) {
            return true;
        }
    }
    return false;
}

// A function-local static, created on first use and shared by every caller in the process.
FilterDescTable& FilterDescTable::instance() {
    static FilterDescTable table;
    return table;
}

// An unknown role returns a shared empty list instead of inserting one, so lookups never grow the
// table.
const std::vector<FilterDesc>& FilterDescTable::role(int role) const {
    static const std::vector<FilterDesc> none;
    const auto it = table_.find(role);
    return it == table_.end() ? none : it->second;
}

// Clearing first means a missing file leaves the table empty rather than keeping the old contents.
// The file is read in binary so the parser sees the bytes unchanged.
void FilterDescTable::Load(const std::string& utf8Path) {
    table_.clear();
    std::ifstream in(utf8Path, std::ios::binary);
    if (!in) {
        debugOutput("FilterDescTable: cannot open %s\n", utf8Path.c_str());
        return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    Parse(text.str());
}

void FilterDescTable::LoadText(const std::string& xml) {
    table_.clear();
    Parse(xml);
}

// A malformed document, or one without a root "list" element, leaves the table as the caller
// cleared it.
void FilterDescTable::Parse(const std::string& xml) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
        debugOutput("FilterDescTable: malformed description file: %s\n", doc.ErrorStr());
        return;
    }
    const tinyxml2::XMLElement* list = doc.FirstChildElement("list");
    if (list == nullptr) {
        return;
    }
    for (const tinyxml2::XMLElement* e = list->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        const char* ftype = e->Attribute("ftype");
        // A missing or empty ftype skips the element. A non-numeric ftype becomes role 0 through
        // atoi.
        if (ftype == nullptr || *ftype == '\0') {
            continue;
        }
        FilterDesc desc;
        desc.role = std::atoi(ftype);
        desc.location = wideAttribute(e, "location");
        const char* priority = e->Attribute("priority");
        desc.priority = priority != nullptr ? std::atoi(priority) : 0;
        desc.name = wideAttribute(e, "name");
        const tinyxml2::XMLElement* clsid = e->FirstChildElement("clsid");
        // A description without a clsid child is dropped, even though its attributes were already
        // read.
        if (clsid == nullptr) {
            continue;
        }
        guidFromString(clsid->GetText() != nullptr ? clsid->GetText() : "", &desc.clsid);
        // From the first "checkbyte" on, every later sibling counts, whatever its name.
        for (const tinyxml2::XMLElement* c = e->FirstChildElement("checkbyte"); c != nullptr;
             c = c->NextSiblingElement()) {
            const std::vector<std::string> parts = splitAtCommas(c->GetText());
            CheckByteRule rule;
            // Only whole quadruplets are kept: 10 fields give two groups and the last 2 fields are
            // dropped. Fewer than 4 fields give an empty rule, which never matches.
            for (size_t i = 0; i + 4 <= parts.size(); i += 4) {
                rule.push_back({parts[i], parts[i + 1], parts[i + 2], parts[i + 3]});
            }
            desc.rules.push_back(std::move(rule));
        }
        // As with check bytes, every sibling after the first "mediatype" element is read. Entries
        // without exactly two fields are skipped.
        for (const tinyxml2::XMLElement* m = e->FirstChildElement("mediatype"); m != nullptr;
             m = m->NextSiblingElement()) {
            const std::vector<std::string> parts = splitAtCommas(m->GetText());
            if (parts.size() != 2) {
                continue;
            }
            MediaTypePair type;
            guidFromString(parts[0], &type.major);
            guidFromString(parts[1], &type.subtype);
            desc.mediaTypes.push_back(type);
        }
        // Appending keeps document order within a role; the render stages try descriptions in this
        // order.
        table_[desc.role].push_back(std::move(desc));
    }
}

// Example: offset "0", count "4", empty mask, value "0A0B0C0D" compares the first four bytes
// unmasked.
bool checkByteGroupMatches(const CheckByteGroup& group, std::FILE* file) {
    long long offset = 0;
    long long count = 0;
    if (file == nullptr || !parseLong(group.offset, &offset) || !parseLong(group.count, &count) ||
        count < 1 || group.value.empty()) {
        return false;
    }
    std::vector<unsigned char> mask;
    std::vector<unsigned char> value;
    if (!hexBytes(group.mask, &mask) || !hexBytes(group.value, &value)) {
        return false;
    }
    // A value shorter than the count leaves bytes with nothing to compare against; this also
    // bounds what is read to what was parsed.
    if (value.size() < static_cast<unsigned long long>(count)) {
        return false;
    }
    // A negative offset counts back from the end, so -8 seeks 8 bytes before it; zero stays at the
    // start.
    const int whence = offset >= 0 ? SEEK_SET : SEEK_END;
    if (fseeko(file, off_t(offset), whence) != 0) {
        return false;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(count));
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        return false;
    }
    // Value bytes beyond the count are parsed but never compared.
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char b = i < mask.size() ? (bytes[i] & mask[i]) : bytes[i];
        if (b != value[i]) {
            return false;
        }
    }
    return true;
}

// Each group seeks on its own, so the order of groups does not change the result.
bool checkByteRuleMatches(const CheckByteRule& rule, std::FILE* file) {
    if (rule.empty()) {
        return false;
    }
    for (const CheckByteGroup& group : rule) {
        if (!checkByteGroupMatches(group, file)) {
            return false;
        }
    }
    return true;
}
