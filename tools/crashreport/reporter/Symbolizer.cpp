#include "Symbolizer.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <backward.hpp>

namespace {

const Dwfl_Callbacks kOfflineCallbacks = {
    dwfl_linux_proc_find_elf,      // the files named in the memory map
    dwfl_standard_find_debuginfo,  // their DWARF, or separate debug files by build id
    nullptr,
    nullptr,
};

const char* attributeString(Dwarf_Die* die, unsigned name) {
    Dwarf_Attribute attribute;
    return dwarf_formstring(dwarf_attr_integrate(die, name, &attribute));
}

// The function's full C++ name where the DWARF has its linkage name, its plain name otherwise.
std::string functionName(Dwarf_Die* die, backward::details::demangler& demangler) {
    if (const char* linkage = attributeString(die, DW_AT_linkage_name))
        return demangler.demangle(linkage);
    if (const char* linkage = attributeString(die, DW_AT_MIPS_linkage_name))
        return demangler.demangle(linkage);
    const char* name = attributeString(die, DW_AT_name);
    return name ? name : "??";
}

// Line tables may name files relative to the compilation's folder (builds through a compiler
// cache do): joined with it, the source can be found and shown.
std::string sourcePath(Dwarf_Die* cu, const char* file) {
    if (!file || file[0] == '/' || file[0] == '\0')
        return file ? file : "";
    const char* folder = attributeString(cu, DW_AT_comp_dir);
    if (!folder)
        return file;
    return (std::filesystem::path(folder) / file).lexically_normal().string();
}

// Where an inlined call was made: the file and line of its DW_AT_call_* attributes.
SymbolizedFrame::Location callSite(Dwarf_Die* cu, Dwarf_Die* inlined) {
    SymbolizedFrame::Location site;
    Dwarf_Attribute attribute;
    Dwarf_Word fileIndex = 0, line = 0;
    Dwarf_Files* files = nullptr;
    size_t fileCount = 0;
    if (dwarf_formudata(dwarf_attr(inlined, DW_AT_call_file, &attribute), &fileIndex) == 0 &&
        dwarf_getsrcfiles(cu, &files, &fileCount) == 0 && fileIndex < fileCount) {
        site.file = sourcePath(cu, dwarf_filesrc(files, fileIndex, nullptr, nullptr));
    }
    if (dwarf_formudata(dwarf_attr(inlined, DW_AT_call_line, &attribute), &line) == 0)
        site.line = unsigned(line);
    return site;
}

}  // namespace

struct Symbolizer::Private {
    Dwfl* dwfl = nullptr;
    backward::details::demangler demangler;

    void resolveSource(Dwfl_Module* module, Dwarf_Addr pc, SymbolizedFrame& frame) {
        Dwarf_Addr bias = 0;
        Dwarf_Die* cu = dwfl_module_addrdie(module, pc, &bias);
        if (!cu)
            return;
        SymbolizedFrame::Location at;
        if (Dwfl_Line* line = dwfl_module_getsrc(module, pc)) {
            int lineNumber = 0;
            at.file = sourcePath(
                cu, dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr));
            at.line = unsigned(lineNumber);
        }
        // The innermost scope at the address; its nesting in the function that holds it comes
        // from the concrete tree (dwarf_getscopes itself would continue in the inlined
        // function's definition instead of its caller).
        Dwarf_Die* innermost = nullptr;
        Dwarf_Die* nesting = nullptr;
        int count = dwarf_getscopes(cu, pc - bias, &innermost);
        if (count > 0)
            count = dwarf_getscopes_die(&innermost[0], &nesting);
        for (int i = 0; i < count; ++i) {
            const int tag = dwarf_tag(&nesting[i]);
            if (tag != DW_TAG_subprogram && tag != DW_TAG_inlined_subroutine)
                continue;
            at.function = functionName(&nesting[i], demangler);
            // Functions with internal linkage carry no linkage name in the DWARF; the symbol
            // table's name for the address tells their namespace and parameters.
            if (tag == DW_TAG_subprogram && !frame.symbol.empty() &&
                !attributeString(&nesting[i], DW_AT_linkage_name) &&
                frame.symbol.find(at.function) != std::string::npos)
                at.function = frame.symbol;
            frame.locations.push_back(at);
            if (tag == DW_TAG_subprogram)
                break;
            at = callSite(cu, &nesting[i]);
        }
        std::free(innermost);
        std::free(nesting);
    }
};

Symbolizer::Symbolizer(const std::string& maps) : d(std::make_unique<Private>()) {
    d->dwfl = dwfl_begin(&kOfflineCallbacks);
    if (!d->dwfl)
        return;
    FILE* in = fmemopen(const_cast<char*>(maps.data()), maps.size(), "r");
    if (!in)
        return;
    dwfl_report_begin(d->dwfl);
    dwfl_linux_proc_maps_report(d->dwfl, in);
    dwfl_report_end(d->dwfl, nullptr, nullptr);
    std::fclose(in);
}

Symbolizer::~Symbolizer() {
    if (d->dwfl)
        dwfl_end(d->dwfl);
}

std::vector<SymbolizedFrame> Symbolizer::symbolize(const std::vector<uint64_t>& frames,
                                                   bool firstIsPc) {
    std::vector<SymbolizedFrame> out;
    for (size_t i = 0; i < frames.size(); ++i) {
        SymbolizedFrame frame;
        frame.address = frames[i];
        // A return address points after the call; the call itself is one byte earlier.
        const Dwarf_Addr pc = (i == 0 && firstIsPc) || frames[i] == 0 ? frames[i] : frames[i] - 1;
        Dwfl_Module* module = d->dwfl ? dwfl_addrmodule(d->dwfl, pc) : nullptr;
        if (module) {
            Dwarf_Addr start = 0;
            if (const char* name = dwfl_module_info(module, nullptr, &start, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr))
                frame.object = name;
            frame.objectOffset = frame.address - start;
            GElf_Off offset = 0;
            GElf_Sym symbol;
            if (const char* name =
                    dwfl_module_addrinfo(module, pc, &offset, &symbol, nullptr, nullptr, nullptr))
                frame.symbol = d->demangler.demangle(name);
            d->resolveSource(module, pc, frame);
        }
        out.push_back(std::move(frame));
    }
    return out;
}
