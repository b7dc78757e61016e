#pragma once

#include <QString>
#include <vector>

#include "CrashReport.h"
#include "SymbolizedFrame.h"

// What happened, in one sentence for the user: the thread, the function and source line where
// it happened when known, and what the signal means.
class CrashSummary {
public:
    static QString sentence(const CrashReport& report, const std::vector<SymbolizedFrame>& frames);
};
