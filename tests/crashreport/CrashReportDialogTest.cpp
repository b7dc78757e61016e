// The reporter's pieces without a crash: reading raw reports, the sentence for the user, and
// the dialog's buttons.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <csignal>

#include "CrashReport.h"
#include "CrashReportDialog.h"
#include "CrashSummary.h"
#include "ReportText.h"

namespace {

// Raw report in the line form the parser reads: a header line, "key: value" fields, a "frames:"
// count followed by that many hex addresses, then a "maps:" section in the /proc/pid/maps layout.
// The maps hold a read-only font, the stack, and two libc mappings listed out of address order.
// This lets loadedObjects be checked both for leaving out objects without code and for picking the
// lowest start address.
const char* const kRawReport =
    "crash report 1\n"
    "app: TernBox\n"
    "version: 1.1.8.01\n"
    "signal: 11 SIGSEGV\n"
    "code: 1 SEGV_MAPERR\n"
    "address: 0x10\n"
    "pid: 4242\n"
    "thread: 4250\n"
    "thread name: pump\n"
    "main thread: no\n"
    "time: 2026-12-13 02:51:08 UTC\n"
    "pc found: yes\n"
    "frames: 2\n"
    "0x000055d5c0a3b1a2\n"
    "0x000055d5c0a3b300\n"
    "maps:\n"
    "55d5c0a00000-55d5c0a30000 r--p 00000000 08:01 12 /opt/tb/ternbox\n"
    "55d5c0a30000-55d5c0a90000 r-xp 00030000 08:01 12 /opt/tb/ternbox\n"
    "7f0000000000-7f0000100000 r--p 00000000 08:01 13 /usr/share/fonts/a.ttf\n"
    "7f0000200000-7f0000300000 r-xp 00010000 08:01 14 /usr/lib/libc.so.6\n"
    "7f0000100000-7f0000200000 r--p 00000000 08:01 14 /usr/lib/libc.so.6\n"
    "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0 [stack]\n";

// Builds a frame with one source location for the given function, file and line. The address and
// object are those of the first frame in kRawReport, so the frame fits next to that report in the
// sentence and text tests.
SymbolizedFrame frameAt(const char* function, const char* file, unsigned line) {
    SymbolizedFrame frame;
    frame.address = 0x55d5c0a3b1a2;
    frame.object = "/opt/tb/ternbox";
    frame.locations.push_back({function, file, line});
    return frame;
}

}  // namespace

class CrashReportDialogTest : public QObject {
    Q_OBJECT
private slots:
    // Checks each header field as parsed. pid and thread are compared with long literals, so those
    // fields are expected to be long. "main thread: no" must come out as false and "pc found: yes"
    // as true.
    void parsesEveryField() {
        const auto report = CrashReport::parse(kRawReport);
        QVERIFY(report);
        QCOMPARE(report->appName, std::string("TernBox"));
        QCOMPARE(report->version, std::string("1.1.8.01"));
        QCOMPARE(report->signal, SIGSEGV);
        QCOMPARE(report->signalName, std::string("SIGSEGV"));
        QCOMPARE(report->codeName, std::string("SEGV_MAPERR"));
        QCOMPARE(report->address, uint64_t(0x10));
        QCOMPARE(report->pid, 4242L);
        QCOMPARE(report->thread, 4250L);
        QCOMPARE(report->threadName, std::string("pump"));
        QVERIFY(!report->mainThread);
        QVERIFY(report->pcFound);
        QCOMPARE(report->frames, (std::vector<uint64_t>{0x55d5c0a3b1a2, 0x55d5c0a3b300}));
    }

    // Worked case: libc's r-xp mapping starts at 0x7f0000200000 and is listed first, yet the
    // expected base is 0x7f0000100000 from its later r--p line. So an object that has executable
    // code takes the lowest start of any of its mappings, not the first one listed or its
    // executable one.
    void loadedObjectsAreCodeAtTheirLowestAddress() {
        const auto objects = CrashReport::parse(kRawReport)->loadedObjects();
        QCOMPARE(objects.size(), size_t(2));  // the font and the stack are no code
        QCOMPARE(objects[0].path, std::string("/opt/tb/ternbox"));
        QCOMPARE(objects[0].base, uint64_t(0x55d5c0a00000));
        QCOMPARE(objects[1].path, std::string("/usr/lib/libc.so.6"));
        QCOMPARE(objects[1].base, uint64_t(0x7f0000100000));
    }

    // Each row is text that parse must refuse: nothing at all, an unrelated file, a valid header
    // without a signal line, and a header cut off in the middle of a key.
    void rejectsWhatIsNoReport_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("other file") << QStringLiteral("[Desktop Entry]\nName=x\n");
        QTest::newRow("no signal") << QStringLiteral("crash report 1\napp: TernBox\nframes: 0\n");
        QTest::newRow("truncated header") << QStringLiteral("crash report 1\nsig");
    }
    void rejectsWhatIsNoReport() {
        QFETCH(QString, text);
        // The result of parse is tested as a boolean, and an empty result counts as the rejection.
        QVERIFY(!CrashReport::parse(text.toStdString()));
    }

    void sentenceNamesThreadPlaceAndCause_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("cause");
        QTest::newRow("SIGSEGV") << int(SIGSEGV) << QStringLiteral("访问了无效的内存地址 0x10");
        QTest::newRow("SIGBUS") << int(SIGBUS) << QStringLiteral("访问了已不可用的内存 0x10");
        QTest::newRow("SIGILL") << int(SIGILL) << QStringLiteral("遇到了无法执行的指令");
        QTest::newRow("SIGFPE") << int(SIGFPE) << QStringLiteral("发生了算术错误");
        QTest::newRow("SIGABRT") << int(SIGABRT) << QStringLiteral("中止");
    }
    // Only the signal number changes between rows. So the address 0x10 from kRawReport must show
    // up in the cause for the two memory signals, while the other causes carry no address.
    void sentenceNamesThreadPlaceAndCause() {
        QFETCH(int, signal);
        QFETCH(QString, cause);
        // A copy of the parsed report, so that its signal can be overwritten for this row.
        auto report = *CrashReport::parse(kRawReport);
        report.signal = signal;
        // The first frame has no source (a system library): the sentence names the first that has.
        SymbolizedFrame system;
        // A frame with a symbol but no source locations, so the sentence must skip it and name the
        // next frame.
        system.symbol = "raise";
        // The expected prefix holds the app name, the version, the thread name, the function, and
        // only the base name of /src/pipeline/FramePump.cpp, followed by its line.
        const QString sentence = CrashSummary::sentence(
            report, {system, frameAt("FramePump::tick()", "/src/pipeline/FramePump.cpp", 120)});
        QVERIFY2(
            sentence.startsWith(QStringLiteral(
                "TernBox 1.1.8.01 在线程“pump”的 FramePump::tick()（FramePump.cpp 第 120 行）中")),
            qPrintable(sentence));
        QVERIFY2(sentence.contains(cause), qPrintable(sentence));
        QVERIFY(sentence.endsWith(QStringLiteral("已意外退出。")));
    }

    // With no symbolised frames the sentence leaves out the place and goes straight from the
    // thread to the cause. Setting mainThread and a thread name checks the wording used for the
    // main thread.
    void sentenceWithoutSymbolsStillSaysWhatHappened() {
        auto report = *CrashReport::parse(kRawReport);
        report.mainThread = true;
        report.threadName = "ternbox";
        // An empty frame list, so there is no function to name.
        const QString sentence = CrashSummary::sentence(report, {});
        QCOMPARE(sentence,
                 QStringLiteral(
                     "TernBox 1.1.8.01 在主线程“ternbox”访问了无效的内存地址 0x10，已意外退出。"));
    }

    // Rewrites the code and address lines into a user-sent signal that carries a sender pid.
    // sentByOtherProcess is then expected to compare that sender (777) with the report's own pid
    // (4242).
    void signalSentByAnotherProcessNamesTheSender() {
        // A mutable copy, because the text is edited twice below.
        std::string text = kRawReport;
        text.replace(text.find("code: 1 SEGV_MAPERR\naddress: 0x10"),
                     std::string("code: 1 SEGV_MAPERR\naddress: 0x10").size(),
                     "code: 0 SI_USER\nsender: 777");
        const auto report = CrashReport::parse(text);
        QVERIFY(report);
        QCOMPARE(report->sender, 777L);
        QVERIFY(report->sentByOtherProcess());
        const std::string composed = ReportText::compose(*report, {});
        QVERIFY2(
            composed.find("Signal: SIGSEGV (SI_USER), sent by process 777\n") != std::string::npos,
            composed.c_str());
        QVERIFY(CrashSummary::sentence(*report, {})
                    .contains(QStringLiteral("收到了进程 777 发来的信号 SIGSEGV")));

        // abort() sends the signal to its own process: no sender worth naming.
        text.replace(text.find("sender: 777"), std::string("sender: 777").size(), "sender: 4242");
        const auto self = CrashReport::parse(text);
        QVERIFY(!self->sentByOtherProcess());
        QVERIFY(ReportText::compose(*self, {}).find("Signal: SIGSEGV (SI_USER)\n") !=
                std::string::npos);
    }

    // Two locations on one frame: the first, innermost one is printed on the "#0" line, and each
    // later one is printed indented as "inlined into".
    void reportTextShowsInlinedCallsAndObjects() {
        const auto report = *CrashReport::parse(kRawReport);
        SymbolizedFrame frame = frameAt("clampByte(int)", "/src/Blend.h", 14);
        frame.locations.push_back(
            {"SkinColorEffect::process(unsigned char*)", "/src/SkinColorEffect.cpp", 77});
        // 0x3b1a2 is the address 0x55d5c0a3b1a2 minus the ternbox base 0x55d5c0a00000. It is
        // printed after the object's base name as "ternbox+0x3b1a2".
        frame.objectOffset = 0x3b1a2;
        const QString text = QString::fromStdString(ReportText::compose(report, {frame}));
        QVERIFY2(
            text.contains(QStringLiteral(
                "#0  0x000055d5c0a3b1a2 in clampByte(int) at /src/Blend.h:14 (ternbox+0x3b1a2)")),
            qPrintable(text));
        QVERIFY2(
            text.contains(QStringLiteral("      inlined into SkinColorEffect::process(unsigned "
                                         "char*) at /src/SkinColorEffect.cpp:77")),
            qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Thread: 4250 \"pump\" (not the main thread)")));
        // The loaded objects section lists each object by its base and then its path; the font
        // mapping has no code, so it must not appear at all.
        QVERIFY(text.contains(QStringLiteral("  0x7f0000100000 /usr/lib/libc.so.6")));
        QVERIFY(!text.contains(QStringLiteral("a.ttf")));
    }

    void copyPutsTheReportOnTheClipboard() {
        // Cleared first, so the comparison below cannot pass on text left over from an earlier
        // test.
        QGuiApplication::clipboard()->clear();
        // Arguments: the summary sentence, the full report text, and the report's path.
        CrashReportDialog dialog(QStringLiteral("出错了"), QStringLiteral("the report\nline 2"),
                                 QStringLiteral("/tmp/x/TernBox-1.txt"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("TernBox 崩溃报告"));
        QCOMPARE(dialog.summary(), QStringLiteral("出错了"));
        QCOMPARE(dialog.reportText(), QStringLiteral("the report\nline 2"));
        QPushButton* copy = button(dialog, QStringLiteral("复制报告"));
        QVERIFY(copy);
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("the report\nline 2"));
        // After the click, the button's own label changes to confirm the copy.
        QCOMPARE(copy->text(), QStringLiteral("已复制"));
    }

    void openFolderOpensTheReportsFolder() {
        QStringList opened;
        // The fifth argument receives the folder to open, which the test records instead of
        // opening anything. The expected folder is the parent directory of the report path.
        CrashReportDialog dialog(QStringLiteral("s"), QStringLiteral("t"),
                                 QStringLiteral("/tmp/reports/TernBox-1.txt"), nullptr,
                                 [&](const QString& folder) { opened << folder; });
        QPushButton* open = button(dialog, QStringLiteral("打开所在文件夹"));
        QVERIFY(open);
        open->click();
        QCOMPARE(opened, QStringList{QStringLiteral("/tmp/reports")});
        // The report's full path must also appear in one of the dialog's labels.
        const auto labels = dialog.findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
            return label->text().contains(QStringLiteral("/tmp/reports/TernBox-1.txt"));
        }));
    }

private:
    // Finds a button by its visible label. It returns null when none matches, and the tests check
    // for that with QVERIFY before clicking.
    static QPushButton* button(QWidget& parent, const QString& text) {
        for (QPushButton* b : parent.findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
};

// QTEST_MAIN creates the application object that the widgets and the clipboard need.
QTEST_MAIN(CrashReportDialogTest)
#include "CrashReportDialogTest.moc"
