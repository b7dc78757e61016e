#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "MediaTypeGuids.h"

// One check-byte quadruplet as written: offset, count, mask, value.
struct CheckByteGroup {
    std::string offset;
    std::string count;
    std::string mask;
    std::string value;
};
// All groups of one "checkbyte" element must match.
using CheckByteRule = std::vector<CheckByteGroup>;

enum FilterRole {
    kRoleFileSource = 1,
    kRoleSplitter = 2,
    kRoleVideoDecoder = 3,
    kRoleAudioDecoder = 4
};

struct FilterDesc {
    int role = 0;
    std::vector<CheckByteRule> rules;
    int priority = 0;
    std::wstring name;
    std::wstring location;
    std::vector<MediaTypePair> mediaTypes;
    MPGuid clsid{};

    bool accepts(const MediaTypePair& type) const;
};

// The process-wide table of filter descriptions by role, in document order.
class FilterDescTable {
public:
    static FilterDescTable& instance();

    // Replaces the table with the descriptions of the XML file at |utf8Path|; a missing or
    // malformed file leaves it empty.
    void Load(const std::string& utf8Path);
    // The same from XML text.
    void LoadText(const std::string& xml);
    void Clear() { table_.clear(); }

    const std::vector<FilterDesc>& role(int role) const;
    bool empty() const { return table_.empty(); }

private:
    void Parse(const std::string& xml);
    std::map<int, std::vector<FilterDesc>> table_;
};

// True when every byte of |group| matches |file|. Hex texts shorter or longer than the count
// compare exactly count bytes: a short mask leaves the remaining bytes unmasked, a short value
// never matches.
bool checkByteGroupMatches(const CheckByteGroup& group, std::FILE* file);
bool checkByteRuleMatches(const CheckByteRule& rule, std::FILE* file);
