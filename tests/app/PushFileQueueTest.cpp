// Delivery of long file lists one path at a time from the event loop.
#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <memory>

#include "PushFileQueue.h"

namespace {

struct Delivery {
    QString path;
    // How many event-loop passes had gone by when the path arrived.
    int turn = 0;
};

class RecordingQueue : public PushFileQueue {
public:
    RecordingQueue(QList<Delivery>* out, const int* turn) : out_(out), turn_(turn) {}

protected:
    void pushFile(const QString& path) override { out_->append({path, *turn_}); }

private:
    QList<Delivery>* out_;
    const int* turn_;
};

QStringList paths(int from, int count) {
    QStringList list;
    for (int i = from; i < from + count; ++i)
        list.append(QStringLiteral("/pictures/%1.png").arg(i, 3, 10, QLatin1Char('0')));
    return list;
}

}  // namespace

class PushFileQueueTest : public QObject {
    Q_OBJECT

private slots:
    void deliversInOrderOnePerTurn();
    void destroyedQueueDeliversNoMore();
};

void PushFileQueueTest::deliversInOrderOnePerTurn() {
    // A zero timer counts the passes of the event loop.
    int turn = 0;
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, [&turn] { ++turn; });
    ticker.start();

    QList<Delivery> delivered;
    RecordingQueue queue(&delivered, &turn);
    queue.addFiles(paths(0, 60));
    // The first path goes out inside the call, the rest later.
    QCOMPARE(delivered.size(), 1);
    QTRY_VERIFY(delivered.size() >= 10);
    // Paths added while delivery runs join the end of the list without a second runner.
    const qsizetype before = delivered.size();
    queue.addFiles(paths(60, 40));
    QCOMPARE(delivered.size(), before);
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 100, 30000);
    QTest::qWait(100);
    QCOMPARE(delivered.size(), 100);

    const QStringList expected = paths(0, 100);
    for (int i = 0; i < 100; ++i) {
        QCOMPARE(delivered.at(i).path, expected.at(i));
        if (i > 0)
            QVERIFY2(delivered.at(i).turn > delivered.at(i - 1).turn, qPrintable(expected.at(i)));
    }

    // A finished queue starts again on the next list.
    queue.addFiles(paths(100, 2));
    QCOMPARE(delivered.size(), 101);
    QTRY_COMPARE(delivered.size(), 102);
}

void PushFileQueueTest::destroyedQueueDeliversNoMore() {
    int turn = 0;
    QList<Delivery> delivered;
    auto queue = std::make_unique<RecordingQueue>(&delivered, &turn);
    queue->addFiles(paths(0, 50));
    QTRY_VERIFY(delivered.size() >= 3);
    queue.reset();
    const qsizetype atDestruction = delivered.size();
    QTest::qWait(200);
    QCOMPARE(delivered.size(), atDestruction);
}

QTEST_MAIN(PushFileQueueTest)

#include "PushFileQueueTest.moc"
