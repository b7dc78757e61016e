#pragma once

#include <string>
#include <vector>

#include "CrashReport.h"
#include "SymbolizedFrame.h"

// The readable report a user can pass on: what happened, the crashing thread's stack with
// functions, files, lines, inlined calls and a few lines of source where the source is at hand,
// and the loaded objects.
class ReportText {
public:
    static std::string compose(const CrashReport& report,
                               const std::vector<SymbolizedFrame>& frames);
    // The frame worth naming to the user: the first one with a source file, else the first with
    // a function name; -1 when there is none.
    static int firstNamedFrame(const std::vector<SymbolizedFrame>& frames);
};
