#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SymbolizedFrame.h"

// Turns the stack addresses of a crashed process into functions, source files and lines, after
// the process has gone: its memory map tells libdw which file lay where, and the files' DWARF
// (or their separate debug files, found by build id) tell the rest, inlined calls included.
class Symbolizer {
public:
    // |maps|: the crashed process's /proc/self/maps text.
    explicit Symbolizer(const std::string& maps);
    ~Symbolizer();
    Symbolizer(const Symbolizer&) = delete;
    Symbolizer& operator=(const Symbolizer&) = delete;

    // |frames| as the report holds them: the first is the faulting instruction when
    // |firstIsPc|, every other one a return address.
    std::vector<SymbolizedFrame> symbolize(const std::vector<uint64_t>& frames, bool firstIsPc);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
