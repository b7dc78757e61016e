#include "ReportText.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include <backward.hpp>

namespace {

// width is the minimum number of digits, zero-padded: hex(255, 4) gives "0x00ff" and hex(255, 1)
// gives "0xff". Callers pass at most 16, which with "0x" fits the buffer.
std::string hex(uint64_t value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*" PRIx64, width, value);
    return text;
}

std::string location(const SymbolizedFrame::Location& at) {
    std::string text = at.function.empty() ? std::string("??") : at.function;
    if (!at.file.empty())
        text += " at " + at.file + ":" + std::to_string(at.line);
    return text;
}

void appendSnippet(std::ostringstream& out, backward::SnippetFactory& snippets,
                   const SymbolizedFrame::Location& at) {
    // The error_code overload keeps is_regular_file from throwing on unreadable paths, and an
    // error counts as no file.
    std::error_code error;
    if (at.file.empty() || at.line == 0 || !std::filesystem::is_regular_file(at.file, error))
        return;
    // get_snippet returns (line number, text) pairs around at.line, and the crashing line is
    // marked with ">".
    for (const auto& [number, text] : snippets.get_snippet(at.file, at.line, 5)) {
        out << (number == at.line ? "    >" : "     ") << std::to_string(number) << ": " << text
            << "\n";
    }
}

}  // namespace

int ReportText::firstNamedFrame(const std::vector<SymbolizedFrame>& frames) {
    // The first pass prefers a frame with a source file, so a frame in code with debug information
    // beats an earlier one known only by symbol.
    for (size_t i = 0; i < frames.size(); ++i)
        if (!frames[i].locations.empty() && !frames[i].locations.front().file.empty())
            return int(i);
    // The second pass accepts any name: a symbol, or a location without a file.
    for (size_t i = 0; i < frames.size(); ++i)
        if (!frames[i].symbol.empty() || !frames[i].locations.empty())
            return int(i);
    return -1;
}

std::string ReportText::compose(const CrashReport& report,
                                const std::vector<SymbolizedFrame>& frames) {
    std::ostringstream out;
    out << report.appName << " " << report.version << " crash report\n";
    out << "Signal: " << report.signalName << " (" << report.codeName << ")";
    // A zero sender prints the fault address. A nonzero sender is printed only when
    // sentByOtherProcess() holds, so some reports show neither.
    if (report.sender == 0)
        out << ", address " << hex(report.address, 1);
    else if (report.sentByOtherProcess())
        out << ", sent by process " << report.sender;
    out << "\n";
    out << "Thread: " << report.thread << " \"" << report.threadName << "\" ("
        << (report.mainThread ? "the main thread" : "not the main thread") << ")\n";
    out << "Process: " << report.pid << "\n";
    out << "Time: " << report.time << "\n\n";

    out << "Stack of the crashing thread:\n";
    // pcFound is also what main passes as firstIsPc to the Symbolizer.
    if (!report.pcFound)
        out << "(the stack could not be followed from the faulting instruction; the crash "
               "handler's "
               "own frames come first)\n";
    backward::SnippetFactory snippets;
    for (size_t i = 0; i < frames.size(); ++i) {
        const SymbolizedFrame& frame = frames[i];
        // Two spaces after a one-digit index and one after larger ones keep "#9  0x…" and "#10
        // 0x…" aligned.
        out << "#" << i << (i < 10 ? "  " : " ") << hex(frame.address, 16) << " in ";
        if (!frame.locations.empty()) {
            out << location(frame.locations.front());
        } else {
            out << (frame.symbol.empty() ? std::string("??") : frame.symbol);
        }
        // The object's file name and the offset into its mapping, for example "libx.so+0x1a2b",
        // pin the address even when no symbol was found.
        if (!frame.object.empty())
            out << " (" << std::filesystem::path(frame.object).filename().string() << "+"
                << hex(frame.objectOffset, 1) << ")";
        out << "\n";
        // Entries after the first are the functions the innermost one was inlined into, each with
        // its call line.
        for (size_t j = 1; j < frame.locations.size(); ++j)
            out << "      inlined into " << location(frame.locations[j]) << "\n";
        // Source is shown only around the innermost location.
        if (!frame.locations.empty())
            appendSnippet(out, snippets, frame.locations.front());
    }

    out << "\nLoaded objects:\n";
    // Bases are zero-padded to 12 hex digits so that they line up.
    for (const auto& object : report.loadedObjects())
        out << "  " << hex(object.base, 12) << " " << object.path << "\n";
    return out.str();
}
