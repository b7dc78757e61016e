/*
 * Builds the one sentence shown at the top of the crash dialog from the app name and version, a
 * "where" phrase and a "what" phrase. The "where" phrase names the thread and, when
 * ReportText::firstNamedFrame finds one, a frame's function and source line. The "what" phrase
 * comes from the signal. Faults are described by the signal's meaning, with the faulting address
 * for SIGSEGV and SIGBUS.
 */
#include "CrashSummary.h"

#include <QFileInfo>
#include <csignal>

#include "ReportText.h"

namespace {

QString whatHappened(const CrashReport& report) {
    // Checked before the switch, so a signal raised by another process is described by its sender
    // and name rather than by the fault the signal number stands for.
    if (report.sentByOtherProcess())
        return QStringLiteral("收到了进程 %1 发来的信号 %2")
            .arg(report.sender)
            .arg(QString::fromStdString(report.signalName));
    // Lower-case hex without padding, so an address of 4096 shows as "0x1000".
    const QString address = QStringLiteral("0x") + QString::number(report.address, 16);
    switch (report.signal) {
        case SIGSEGV:
            return QStringLiteral("访问了无效的内存地址 %1").arg(address);
        case SIGBUS:
            return QStringLiteral("访问了已不可用的内存 %1").arg(address);
        case SIGILL:
            return QStringLiteral("遇到了无法执行的指令");
        case SIGFPE:
            return QStringLiteral("发生了算术错误（例如除以零）");
        case SIGABRT:
            return QStringLiteral("发现了无法继续的错误而中止");
    }
    // Any signal not listed falls back to its number.
    return QStringLiteral("收到了信号 %1").arg(report.signal);
}

}  // namespace

QString CrashSummary::sentence(const CrashReport& report,
                               const std::vector<SymbolizedFrame>& frames) {
    // The thread's name is quoted even when empty, and mainThread chooses between the two thread
    // labels.
    QString where = QStringLiteral("在%1“%2”")
                        .arg(report.mainThread ? QStringLiteral("主线程") : QStringLiteral("线程"),
                             QString::fromStdString(report.threadName));
    const int named = ReportText::firstNamedFrame(frames);
    if (named >= 0) {
        const SymbolizedFrame& frame = frames[size_t(named)];
        // With DWARF locations the innermost function is named, plus the file and line when a file
        // is known. Otherwise firstNamedFrame guarantees a non-empty symbol to name.
        if (!frame.locations.empty()) {
            const auto& at = frame.locations.front();
            where += QStringLiteral("的 %1").arg(QString::fromStdString(at.function));
            if (!at.file.empty())
                where += QStringLiteral("（%1 第 %2 行）")
                             .arg(QFileInfo(QString::fromStdString(at.file)).fileName())
                             .arg(at.line);
        } else {
            where += QStringLiteral("的 %1").arg(QString::fromStdString(frame.symbol));
        }
        where += QStringLiteral("中");
    }
    // When no frame is named, where holds only the thread phrase.
    return QStringLiteral("%1 %2 %3%4，已意外退出。")
        .arg(QString::fromStdString(report.appName), QString::fromStdString(report.version), where,
             whatHappened(report));
}
