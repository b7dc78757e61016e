// The record page's list with thousands of recordings: rows share their blank tile, entries are
// found by path, and only the rows a user can see ask the media info service. HOME points into
// a folder of this run, so the media info cache is private to it.
#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "PeakMemory.h"
#include "PrivateHome.h"
#include "RecordGraphicView.h"

class RecordListTest : public QObject {
    Q_OBJECT

private slots:
    void twentyThousandEntriesCostLittleAndAreFoundByPath();
    void onlyRowsInViewAskForTheirInfo();
};

void RecordListTest::twentyThousandEntriesCostLittleAndAreFoundByPath() {
    RecordGraphicView view;
    constexpr int Entries = 20000;
    const std::int64_t before = peakmemory::statusBytes("VmRSS");
    for (int i = 0; i < Entries; ++i)
        view.addVideo(QStringLiteral("/gone/take %1.flv").arg(i));
    const std::int64_t growth = peakmemory::statusBytes("VmRSS") - before;
    QCOMPARE(view.count(), Entries);
    // A tile of its own per row would be 27 KiB each, over 500 MiB in all.
    QVERIFY2(growth < (std::int64_t(64) << 20), qPrintable(QString::number(growth >> 20) + " MiB"));

    const QString middle = QStringLiteral("/gone/take 12345.flv");
    QCOMPARE(view.row(view.itemFor(middle)), 12345);
    view.addVideo(middle);
    QCOMPARE(view.count(), Entries);
    view.removeVideo(middle);
    QVERIFY(!view.itemFor(middle));
    QCOMPARE(view.count(), Entries - 1);
    QCOMPARE(view.paths().at(12345), QStringLiteral("/gone/take 12346.flv"));
}

void RecordListTest::onlyRowsInViewAskForTheirInfo() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    RecordGraphicView view;
    view.resize(300, 400);
    constexpr int Entries = 300;
    QStringList files;
    for (int i = 0; i < Entries; ++i) {
        files.append(
            folder.filePath(QStringLiteral("take %1.flv").arg(i, 3, 10, QLatin1Char('0'))));
        QFile file(files.last());
        QVERIFY(file.open(QIODevice::WriteOnly));
        view.addVideo(files.last());
    }
    const auto asked = [&](int row) {
        return view.item(row)->data(RecordGraphicView::InfoAskedRole).toBool();
    };
    QVERIFY(asked(0));
    QVERIFY(asked(RecordGraphicView::RowsAskedAtOnce - 1));
    QVERIFY(!asked(RecordGraphicView::RowsAskedAtOnce));
    QVERIFY(!asked(Entries - 1));

    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.scrollToBottom();
    QTRY_VERIFY(asked(Entries - 1));
    QVERIFY2(!asked(Entries / 2), "a row never in view asked for its info");
}

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!usePrivateHome(home))
        return 1;
    QApplication app(argc, argv);
    RecordListTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "RecordListTest.moc"
