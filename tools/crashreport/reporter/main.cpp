// The crash reporter: started by a crashed program's crash handler (or at the program's next
// start) with the raw report's path. It symbolises the report, writes the readable text beside
// it and shows it to the user. With --print it only prints the readable text.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "CrashReport.h"
#include "CrashReportDialog.h"
#include "CrashSummary.h"
#include "ReportFolder.h"
#include "ReportText.h"
#include "Symbolizer.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: ternbox-crashreport [--print] REPORT.crash\n");
    return 2;
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out.flush());
}

bool haveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const bool print = argc == 3 && std::strcmp(argv[1], "--print") == 0;
    if (argc != 2 && !print)
        return usage();
    const std::string path = argv[argc - 1];
    const auto report = CrashReport::load(path);
    if (!report) {
        std::fprintf(stderr, "ternbox-crashreport: %s is no crash report\n", path.c_str());
        return 1;
    }

    if (print) {
        Symbolizer symbolizer(report->maps);
        const auto frames = symbolizer.symbolize(report->frames, report->pcFound);
        std::fputs(ReportText::compose(*report, frames).c_str(), stdout);
        return 0;
    }

    // Without a display the report stays unseen, to be shown at the program's next start.
    if (!haveDisplay()) {
        std::fprintf(stderr, "ternbox-crashreport: no display to show %s on\n", path.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ternbox-crashreport"));

    // The readable file marks the report as handled. Written once before symbolising, so that a
    // report the symboliser cannot get through is not offered again at every start.
    const std::string textPath = ReportFolder::textPathFor(path);
    std::vector<SymbolizedFrame> addressesOnly;
    for (const uint64_t address : report->frames) {
        addressesOnly.emplace_back();
        addressesOnly.back().address = address;
    }
    writeText(textPath, ReportText::compose(*report, addressesOnly));
    Symbolizer symbolizer(report->maps);
    const auto frames = symbolizer.symbolize(report->frames, report->pcFound);
    const std::string text = ReportText::compose(*report, frames);
    if (!writeText(textPath, text))
        std::fprintf(stderr, "ternbox-crashreport: cannot write %s\n", textPath.c_str());

    CrashReportDialog dialog(CrashSummary::sentence(*report, frames), QString::fromStdString(text),
                             QString::fromStdString(textPath));
    dialog.show();
    return QApplication::exec();
}
