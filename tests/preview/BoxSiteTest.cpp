#include <unistd.h>
#include <QFile>
#include <QImage>
#include <QtTest>

#include "BoxSite.h"
#include "FramePump.h"
#include "ImageVideoSource.h"
#include "PipelineTestSupport.h"

// The controller's construction as the program does it: the pump drops to 15 frames a second
// and, with no source open, shows the placeholder picture compiled into the program.
class BoxSiteTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QByteArray suffix = "_boxsite" + QByteArray::number(getpid());
        qputenv("TERNBOX_VCAM_SUFFIX", suffix);
    }

    void givesThePumpThePlaceholderAtFifteenFramesASecond() {
        FramePump& pump = FramePump::instance();
        QCOMPARE(pump.fps(), 30);
        BoxSite& site = BoxSite::instance();
        QCOMPARE(pump.fps(), BoxSite::ApplicationFps);
        QCOMPARE(pump.dueTime(), -666666);
        QVERIFY(site.placeholderSource()->isFrameReady());
        QVERIFY(pump.sources().empty());

        CapturingOutput output;
        pump.addOutput(&output);
        pump.start();
        QVERIFY(output.waitForMore(2));
        pump.removeOutput(&output);

        QFile file(QStringLiteral(":/placeholder.png"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QImage expected =
            QImage::fromData(file.readAll()).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(expected.size(), QSize(640, 480));
        std::lock_guard lock(output.mutex);
        // The canvas is bottom-up: memory row r holds picture row 479 - r.
        for (int y = 0; y < 480; y += 7) {
            const std::uint8_t* row = output.last32.data() + size_t(479 - y) * 2560;
            for (int x = 0; x < 640; x += 5) {
                const QRgb want = expected.pixel(x, y);
                QCOMPARE(int(row[x * 4 + 2]), qRed(want));
                QCOMPARE(int(row[x * 4 + 1]), qGreen(want));
                QCOMPARE(int(row[x * 4 + 0]), qBlue(want));
            }
        }
    }
};

QTEST_MAIN(BoxSiteTest)
#include "BoxSiteTest.moc"
