// SIGTERM and SIGINT end the event loop the ordinary way, and the handlers that were installed
// before come back afterwards.
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <csignal>

#include "TerminationSignals.h"

namespace {

volatile std::sig_atomic_t g_earlierHandlerRan = 0;

void earlierHandler(int) {
    g_earlierHandlerRan = 1;
}

}  // namespace

class TerminationSignalsTest : public QObject {
    Q_OBJECT

private slots:
    void signalQuitsTheEventLoop_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void signalQuitsTheEventLoop() {
        QFETCH(int, signalNumber);
        std::signal(signalNumber, earlierHandler);
        g_earlierHandlerRan = 0;
        {
            TerminationSignals handlers;
            QSignalSpy received(&handlers, &TerminationSignals::sig_received);
            QTimer::singleShot(0, [signalNumber] { std::raise(signalNumber); });
            // A loop that only the signal ends; the guard keeps a broken handler from hanging.
            bool timedOut = false;
            QTimer guard;
            guard.setSingleShot(true);
            connect(&guard, &QTimer::timeout, [&] {
                timedOut = true;
                QCoreApplication::exit(1);
            });
            guard.start(10000);
            const int code = QCoreApplication::exec();
            QVERIFY(!timedOut);
            QCOMPARE(code, 0);
            QCOMPARE(received.size(), 1);
            QCOMPARE(received.first().at(0).toInt(), signalNumber);
            QCOMPARE(int(g_earlierHandlerRan), 0);
        }
        std::raise(signalNumber);
        QCOMPARE(int(g_earlierHandlerRan), 1);
        std::signal(signalNumber, SIG_DFL);
    }
};

QTEST_GUILESS_MAIN(TerminationSignalsTest)
#include "TerminationSignalsTest.moc"
