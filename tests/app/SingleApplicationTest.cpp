// The single-instance guard across real processes: this binary re-runs itself with
// "--instance" to play the other instances.
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "QtSingleApplication.h"

namespace {

// Flushing after each line lets the parent see "listening" while this child is still running. A
// pipe would otherwise hold stdout until the process exits.
void printLine(const QString& line) {
    std::fputs(qUtf8Printable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// --instance ID MESSAGE WAIT_MS: a second start sends MESSAGE; a first one waits up to WAIT_MS
// for a message and prints it.
int runInstance(char* program, const char* id, const char* message, const char* waitMs) {
    // QtSingleApplication gets its own argc and argv with only the program name, so the id,
    // message and wait are not read as Qt options. The array ends with a null pointer, as argv
    // does.
    int argc = 1;
    char* argv[] = {program, nullptr};
    QtSingleApplication app(QString::fromUtf8(id), argc, argv);
    // isRunning picks the role: true means another process holds the id and this one only sends.
    const bool running = app.isRunning();
    printLine(QStringLiteral("running=%1").arg(int(running)));
    if (running) {
        // Waits up to 15 s for delivery. A failed send ends with 2, which the parent's exit-code
        // checks catch.
        const bool sent = app.sendMessage(QString::fromUtf8(message), 15000);
        printLine(QStringLiteral("sent=%1").arg(int(sent)));
        return sent ? 0 : 2;
    }
    // The first message received is printed and ends the loop with 0.
    QObject::connect(&app, &QtSingleApplication::messageReceived, &app,
                     [&app](const QString& received) {
                         printLine(QStringLiteral("received=") + received);
                         app.exit(0);
                     });
    // With no message within WAIT_MS the loop ends with 3. A sender started with 0 never gets
    // here.
    QTimer::singleShot(std::atoi(waitMs), &app, [&app] { app.exit(3); });
    // Parents wait for this line to know that this process has taken the id and is set up to
    // receive.
    printLine(QStringLiteral("listening"));
    return app.exec();
}

// Ids carry this process's pid, a tag and a counter, for example "ternbox-test-<pid>-race-2".
// Parallel runs of this binary and separate tests therefore never share an id.
QString uniqueId(const char* tag) {
    static int counter = 0;
    return QStringLiteral("ternbox-test-%1-%2-%3")
        .arg(QCoreApplication::applicationPid())
        .arg(QLatin1String(tag))
        .arg(++counter);
}

std::unique_ptr<QProcess> startInstance(const QString& id, const QString& message, int waitMs) {
    auto process = std::make_unique<QProcess>();
    // The child's stderr appears in this test's log, while its stdout stays captured for the
    // checks.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--instance"), id, message, QString::number(waitMs)});
    return process;
}

// Waits while running the event loop, so that this process's own server can answer.
bool waitFinished(QProcess& process, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    // Polls every 20 ms with qWait, which keeps this process's event loop running. A blocking
    // waitForFinished would leave the child's message to this process unanswered until its
    // sendMessage timed out.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    return process.state() == QProcess::NotRunning;
}

bool waitForOutput(QProcess& process, QByteArray& output, const QByteArray& line,
                   int timeoutMs = 30000) {
    // Output read here is appended to the caller's buffer, so the caller can pass it to
    // outputLines later and lose nothing.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        output += process.readAllStandardOutput();
        // Only whole lines match after the split. It fails early if the child ends before printing
        // the line.
        if (output.split('\n').contains(line))
            return true;
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(20);
    }
}

// Joins the text read earlier with the rest. Empty pieces are removed, so the trailing newline
// adds no empty line.
QList<QByteArray> outputLines(QProcess& process, QByteArray earlier = {}) {
    earlier += process.readAllStandardOutput();
    QList<QByteArray> lines = earlier.split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

}  // namespace

// app_ is this process's own instance under uniqueId("parent"). Tests that start children with its
// id send to it.
class SingleApplicationTest : public QObject {
    Q_OBJECT

public:
    explicit SingleApplicationTest(QtSingleApplication& app) : app_(app) {}

private slots:
    void firstInstanceListens() {
        // main built app_ with a fresh id, so no one else holds it and this process is the
        // listening side with both files in place.
        QVERIFY(!app_.isRunning());
        QVERIFY(QFile::exists(QtSingleApplication::serverPath(app_.id())));
        QVERIFY(QFile::exists(QtSingleApplication::lockPath(app_.id())));
        // Nobody else holds the id, so there is no one to send to.
        QVERIFY(!app_.sendMessage(QStringLiteral("to myself"), 200));
    }

    void secondStartDeliversItsMessage() {
        QSignalSpy spy(&app_, &QtSingleApplication::messageReceived);
        // A wait of 0 is enough: the child finds the id taken and only sends.
        auto second = startInstance(app_.id(), QStringLiteral("activate window"), 0);
        // waitFinished keeps the event loop running, so the spy has counted the message by the
        // time the child has ended.
        QVERIFY(waitFinished(*second));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        const QList<QByteArray> lines = outputLines(*second);
        QCOMPARE(lines, (QList<QByteArray>{"running=1", "sent=1"}));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("activate window"));
    }

    void messageKeepsItsText() {
        QSignalSpy spy(&app_, &QtSingleApplication::messageReceived);
        // The text travels as one command-line argument and one message, so non-ASCII text, quotes
        // and spaces must arrive unchanged.
        const QString text = QStringLiteral("显示主窗体 \"quoted\" with spaces");
        auto second = startInstance(app_.id(), text, 0);
        QVERIFY(waitFinished(*second));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), text);
    }

    // Both children start without waiting for each other. Exactly one must win the id and receive
    // the other's message, in either order; the failure text prints both outputs.
    void racingStartsElectOneInstance() {
        const QString id = uniqueId("race");
        auto a = startInstance(id, QStringLiteral("hello"), 30000);
        auto b = startInstance(id, QStringLiteral("hello"), 30000);
        QVERIFY(waitFinished(*a));
        QVERIFY(waitFinished(*b));
        QCOMPARE(a->exitCode(), 0);
        QCOMPARE(b->exitCode(), 0);

        const QList<QByteArray> first = outputLines(*a);
        const QList<QByteArray> second = outputLines(*b);
        const QList<QByteArray> primary = {"running=0", "listening", "received=hello"};
        const QList<QByteArray> secondary = {"running=1", "sent=1"};
        QVERIFY2(
            (first == primary && second == secondary) || (first == secondary && second == primary),
            qPrintable(QString::fromUtf8(first.join(' ') + " | " + second.join(' '))));
    }

    void crashedInstanceIsTakenOver() {
        const QString id = uniqueId("crash");
        auto crashed = startInstance(id, QString(), 60000);
        QByteArray output;
        QVERIFY(waitForOutput(*crashed, output, "listening"));
        // Killed after "listening", so the child has no chance to remove its socket and lock
        // files.
        crashed->kill();
        QVERIFY(waitFinished(*crashed));
        // The killed instance left its socket and lock files behind.
        QVERIFY(QFile::exists(QtSingleApplication::serverPath(id)));
        QVERIFY(QFile::exists(QtSingleApplication::lockPath(id)));

        // The next start must not treat the files left behind as a running instance. It has to
        // take the id over and listen.
        auto next = startInstance(id, QString(), 30000);
        QByteArray nextOutput;
        QVERIFY(waitForOutput(*next, nextOutput, "listening"));
        QVERIFY(nextOutput.startsWith("running=0\n"));

        auto sender = startInstance(id, QStringLiteral("after the crash"), 0);
        QVERIFY(waitFinished(*sender));
        QCOMPARE(outputLines(*sender), (QList<QByteArray>{"running=1", "sent=1"}));
        QVERIFY(waitFinished(*next));
        QCOMPARE(next->exitCode(), 0);
        // nextOutput already holds the lines read while waiting for "listening"; outputLines adds
        // the rest.
        QCOMPARE(outputLines(*next, nextOutput),
                 (QList<QByteArray>{"running=0", "listening", "received=after the crash"}));
    }

    // Talks to the parent's server directly. It sends a big-endian 4-byte length one above
    // MaxMessageBytes, then 1024 bytes. The server must drop the connection without a reply and
    // without emitting messageReceived.
    void oversizedMessageIsRefused() {
        QSignalSpy spy(&app_, &QtSingleApplication::messageReceived);
        QLocalSocket socket;
        socket.connectToServer(QtSingleApplication::serverPath(app_.id()));
        QVERIFY(socket.waitForConnected(5000));
        uchar header[4];
        qToBigEndian<quint32>(QtSingleApplication::MaxMessageBytes + 1, header);
        socket.write(reinterpret_cast<const char*>(header), sizeof header);
        socket.write(QByteArray(1024, 'x'));
        // QTRY keeps the event loop running, so this process's own server gets to handle the
        // socket while the test waits.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 10000);
        QCOMPARE(socket.bytesAvailable(), 0);
        QCOMPARE(spy.count(), 0);
    }

private:
    QtSingleApplication& app_;
};

int main(int argc, char** argv) {
    // Exactly five arguments (program, flag, id, message, wait) make a child; anything else runs
    // the tests.
    if (argc == 5 && std::strcmp(argv[1], "--instance") == 0)
        return runInstance(argv[0], argv[2], argv[3], argv[4]);
    QtSingleApplication app(uniqueId("parent"), argc, argv);
    SingleApplicationTest test(app);
    return QTest::qExec(&test, argc, argv);
}

#include "SingleApplicationTest.moc"
