#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One frame of a crashed thread's stack, as far as it could be resolved. |locations| starts
// with the innermost function at the address; when calls were inlined, each further entry is
// the function the previous one was inlined into, with the line of that call.
struct SymbolizedFrame {
    struct Location {
        std::string function;
        std::string file;
        unsigned line = 0;
    };

    uint64_t address = 0;
    std::string object;         // the file the address lies in; empty when none
    uint64_t objectOffset = 0;  // the address relative to where that file was mapped
    std::string symbol;         // the symbol table's name for the address, demangled
    std::vector<Location> locations;
};
