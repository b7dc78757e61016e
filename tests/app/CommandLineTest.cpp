// The command line's options, their order and their hand-over to a running instance.
#include <QCoreApplication>
#include <QTest>

#include "CommandLine.h"

using Actions = QList<CommandLine::Action>;
// Registers the enum so QList<CommandLine::Action> can serve as a QtTest data column.
Q_DECLARE_METATYPE(CommandLine::Action)

namespace {
// Turns the actions into ints so the comparisons work on plain int lists.
QList<int> numbers(const Actions& actions) {
    QList<int> out;
    for (CommandLine::Action action : actions)
        out.append(int(action));
    return out;
}
}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    // Exit codes the rows expect: -1 when the line parsed and printed nothing, 0 after help or
    // version, and 2 after any error, with usage text included.
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<Actions>("actions");
        QTest::addColumn<QString>("printed");
        QTest::newRow("nothing") << QStringList{} << -1 << Actions{} << QString();
        QTest::newRow("help") << QStringList{"--help"} << 0 << Actions{} << "Usage: ternbox";
        QTest::newRow("short help") << QStringList{"-h"} << 0 << Actions{} << "--stop-recording";
        QTest::newRow("version") << QStringList{"--version"} << 0 << Actions{} << "TernBox 1.1.8";
        QTest::newRow("unknown option")
            << QStringList{"--record"} << 2 << Actions{} << "Unknown option 'record'";
        QTest::newRow("unknown short option") << QStringList{"-q"} << 2 << Actions{} << "Usage:";
        QTest::newRow("a stray word")
            << QStringList{"--quit", "now"} << 2 << Actions{} << "Unexpected argument 'now'";
        QTest::newRow("a value given to an option")
            << QStringList{"--start-live=rtmp://x/y"} << 2 << Actions{} << "Usage:";
        // Actions come back in a fixed run order, not the order given: here the camera opens
        // before live starts.
        QTest::newRow("camera and live")
            << QStringList{"--start-live", "--open-camera"} << -1
            << Actions{CommandLine::OpenCamera, CommandLine::StartLive} << QString();
        // The arguments are given in exactly the reverse of the order the parser returns them.
        QTest::newRow("every option, in the order they run")
            << QStringList{"--quit",       "--minimize-to-tray", "--stop-recording", "--stop-live",
                           "--start-live", "--start-recording",  "--open-camera"}
            << -1 << Actions{CommandLine::OpenCamera,    CommandLine::StartRecording,
                             CommandLine::StartLive,     CommandLine::StopLive,
                             CommandLine::StopRecording, CommandLine::MinimizeToTray,
                             CommandLine::Quit}
            << QString();
        // A repeated option gives a single action.
        QTest::newRow("twice is once") << QStringList{"--stop-live", "--stop-live"} << -1
                                       << Actions{CommandLine::StopLive} << QString();
    }

    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(Actions, actions);
        QFETCH(QString, printed);
        // The program name goes first, as argv[0] would.
        const CommandLine line = CommandLine::parse(QStringList{"ternbox"} + arguments);
        QCOMPARE(line.exitCode(), exitCode);
        QCOMPARE(numbers(line.actions()), numbers(actions));
        // Any text contains an empty string, so rows with QString() check nothing here.
        QVERIFY2(line.text().contains(printed), qPrintable(line.text()));
        if (exitCode == 2)
            QVERIFY(line.text().contains(QStringLiteral("Usage: ternbox [options]")));
    }

    void handOverKeepsTheActions() {
        const CommandLine line =
            CommandLine::parse({QStringLiteral("ternbox"), QStringLiteral("--stop-recording"),
                                QStringLiteral("--start-live")});
        // A message made by one instance and parsed by another keeps the actions in run order and
        // reports -1.
        const CommandLine received = CommandLine::fromMessage(line.toMessage());
        QCOMPARE(numbers(received.actions()),
                 numbers({CommandLine::StartLive, CommandLine::StopRecording}));
        QCOMPARE(received.exitCode(), -1);
    }

    // Messages without the prefix, and messages that carry help, an unknown option or a bare path
    // after the prefix, must all yield no actions.
    void otherMessagesAskForNothing_data() {
        QTest::addColumn<QString>("message");
        QTest::newRow("a plain second start") << QStringLiteral("activate window");
        QTest::newRow("empty") << QString();
        QTest::newRow("help through the channel") << QStringLiteral("ternbox-options:--help");
        QTest::newRow("a wrong option") << QStringLiteral("ternbox-options:--start-live --x");
        QTest::newRow("a file to open") << QStringLiteral("ternbox-options:/etc/passwd");
    }

    void otherMessagesAskForNothing() {
        QFETCH(QString, message);
        QVERIFY(CommandLine::fromMessage(message).actions().isEmpty());
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CommandLineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "CommandLineTest.moc"
