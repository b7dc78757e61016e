// The filter description file with its check-byte rules: fuzzed XML, then every rule of every
// role matched against fuzzed file bytes. The input is the XML, a NUL byte, and the file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "FilterDescTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(data, 0, size);
    const std::size_t xmlBytes =
        nul ? std::size_t(static_cast<const std::uint8_t*>(nul) - data) : size;
    std::string file(text + xmlBytes, size - xmlBytes);
    if (!file.empty())
        file.erase(0, 1);

    FilterDescTable& table = FilterDescTable::instance();
    table.LoadText(std::string(text, xmlBytes));
    for (int role : {kRoleFileSource, kRoleSplitter, kRoleVideoDecoder, kRoleAudioDecoder}) {
        for (const FilterDesc& desc : table.role(role)) {
            for (const CheckByteRule& rule : desc.rules) {
                // fmemopen refuses an empty buffer; one spare byte past the data stays unread.
                std::string buffer = file + '\0';
                std::FILE* stream = ::fmemopen(buffer.data(), file.size() + 1, "rb");
                if (!stream)
                    continue;
                checkByteRuleMatches(rule, stream);
                std::fclose(stream);
            }
        }
    }
    table.Clear();
    return 0;
}
