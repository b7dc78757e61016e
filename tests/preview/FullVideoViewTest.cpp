#include <QImage>
#include <QtTest>

#include "FramePump.h"
#include "FullVideoView.h"
#include "PipelineTestSupport.h"

namespace {

// A bottom-up canvas of one-pixel black and white columns under a red band of eight rows at the
// top, thick enough to stay pure red when shrunk by half.
void drawColumns(ColourSource& source) {
    std::vector<std::uint8_t> frame(640 * 480 * 4);
    for (int row = 0; row < 480; ++row) {
        for (int x = 0; x < 640; ++x) {
            std::uint8_t* p = &frame[(size_t(row) * 640 + x) * 4];
            const std::uint8_t v = (x % 2) ? 255 : 0;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
            if (row >= 472) {  // the picture's top rows are the last in memory
                p[0] = p[1] = 0;
                p[2] = 255;
            }
        }
    }
    source.setFrame(frame.data(), int(frame.size()));
}

// The view's picture once |count| more frames have reached it.
QImage settle(FullVideoView& view, CapturingOutput& ticks, int count = 3) {
    ticks.waitForMore(count);
    QCoreApplication::processEvents();
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class FullVideoViewTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        pump = std::make_unique<FramePump>(60, false);
        pump->addOutput(&ticks);
        drawColumns(camera);
    }
    void cleanup() {
        pump->stop();
        pump.reset();
    }

    void scalesByWindowSize_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("unscaled") << 640 << 480;
        QTest::newRow("shrunk") << 320 << 240;
        QTest::newRow("enlarged") << 800 << 600;
    }

    void scalesByWindowSize() {
        QFETCH(int, width);
        QFETCH(int, height);
        pump->setActiveSource(&camera, true);
        FullVideoView view(*pump);
        view.resize(width, height);
        QVERIFY(!view.isSnapshotMode());
        const QImage shown = settle(view, ticks);
        QCOMPARE(shown.size(), QSize(width, height));

        // Upright: red at the top, never at the bottom.
        QCOMPARE(QColor(shown.pixel(width / 2, 0)), QColor(255, 0, 0));
        QVERIFY(QColor(shown.pixel(width / 2, height - 1)).red() != 255 ||
                QColor(shown.pixel(width / 2, height - 1)).green() != 0);

        // Shrinking blends neighbouring columns; copying and enlarging keep pure pixels.
        int blended = 0;
        for (int x = 0; x < width; ++x) {
            const int grey = qGreen(shown.pixel(x, height / 2));
            if (grey > 40 && grey < 215)
                ++blended;
        }
        if (width < 640)
            QVERIFY2(blended > width / 2, qPrintable(QString::number(blended)));
        else
            QCOMPARE(blended, 0);
        if (width == 640) {
            QCOMPARE(qGreen(shown.pixel(0, 240)), 0);
            QCOMPARE(qGreen(shown.pixel(1, 240)), 255);
        }
    }

    void paintsTheSnapshotWhileNoSourceRuns() {
        ColourSource fallback;
        fallback.fill(0, 200, 0);
        pump->setFallbackSource(&fallback);
        FullVideoView view(*pump);
        QVERIFY(view.isSnapshotMode());
        QVERIFY(!view.output().isDrawingEnabled());
        QCOMPARE(QColor(settle(view, ticks).pixel(320, 240)), QColor(0, 200, 0));

        // A running source switches back to drawing with every frame.
        pump->setActiveSource(&camera, true);
        view.onVideoSrcChanged();
        QVERIFY(!view.isSnapshotMode());
        QVERIFY(view.output().isDrawingEnabled());
        QCOMPARE(QColor(settle(view, ticks).pixel(320, 0)), QColor(255, 0, 0));

        camera.stop();
        view.onVideoSrcChanged();
        QVERIFY(view.isSnapshotMode());
        QCOMPARE(QColor(settle(view, ticks).pixel(320, 240)), QColor(0, 200, 0));
    }

    void leavesThePumpWhenDestroyed() {
        {
            FullVideoView view(*pump);
            QCOMPARE(pump->outputs().size(), size_t(2));
        }
        QCOMPARE(pump->outputs(), std::vector<VideoOutput*>{&ticks});
    }

private:
    std::unique_ptr<FramePump> pump;
    CapturingOutput ticks;
    ColourSource camera{VideoSource::TypeCamera};
};

QTEST_MAIN(FullVideoViewTest)
#include "FullVideoViewTest.moc"
