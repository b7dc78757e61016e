// What other programs see of the effect page: looks, pendants and captions chosen in the page's
// own lists and editor, read from the virtual-camera channel by the channel reader in another
// process, and the same picture again after the page is made anew from the stored settings.
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <memory>

#include "BoxSite.h"
#include "ButtonSkin.h"
#include "CaptionView.h"
#include "ChannelReading.h"
#include "ColourButton.h"
#include "ControlView.h"
#include "EffectControlView.h"
#include "EffectItemClicks.h"
#include "EffectItemList.h"
#include "FramePump.h"
#include "PrettifyOptList.h"
#include "PrettifyPendantView.h"
#include "SettingsStore.h"
#include "SkinStyle.h"
#include "TestCameraIndex.h"
#include "TestDevices.h"

namespace {

// Timeout in milliseconds for every QTRY wait on the channel; each retry reads a fresh picture, so
// a slow effect simply takes more polls before the check passes or the test fails.
constexpr int Patience = 30000;

// Compares red, green and blue separately and ignores alpha; for example (255,55,55) against
// (252,58,55) passes at the default tolerance of 3, while (255,55,60) fails because blue is off by
// 5.
bool near(QRgb a, QRgb b, int tolerance = 3) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The caption tests set the band to pure green, so a pixel counts as band only within 8 per
// channel of (0,255,0); (6,250,3) counts, and the white caption text never does.
bool isBand(QRgb c) {
    return near(c, qRgb(0, 255, 0), 8);
}

// Every frame of a GIF as the user would see it, upright.
QList<QImage> gifFrames(const QString& path) {
    // Reading stops at the first null image, which comes after the last frame or on a read error,
    // so a bad path gives an empty list that the callers reject. The conversion keeps the alpha
    // that pendantMismatch uses.
    QList<QImage> frames;
    QImageReader reader(path);
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read())
        frames.append(frame.convertToFormat(QImage::Format_ARGB32));
    return frames;
}

// The rows (upright) that hold the caption band, found at the picture's left edge.
QPair<int, int> bandRows(const QImage& picture) {
    // Only column 2 is sampled. top keeps the first matching row and bottom the last, so the pair
    // spans the band even if some rows in between fail to match. With no match both stay -1, which
    // pendantMismatch then treats as having no band rows at all.
    int top = -1, bottom = -1;
    for (int y = 0; y < picture.height(); ++y) {
        if (isBand(picture.pixel(2, y))) {
            top = top < 0 ? y : top;
            bottom = y;
        }
    }
    return {top, bottom};
}

// How many pixels of |seen| differ from |base| with one of the pendant's frames laid over it
// (the band rows keep |base|: the caption is drawn after the pendant); the best frame counts.
int pendantMismatch(const QImage& seen, const QImage& base, const QList<QImage>& frames,
                    QPair<int, int> band) {
    // Starting at INT_MAX lets the first frame always set the count; an empty frame list returns
    // INT_MAX, so it can never pass a check for 0.
    int best = INT_MAX;
    for (const QImage& frame : frames) {
        int mismatched = 0;
        // A frame is abandoned once its count reaches the best so far, because it can no longer
        // win. The check runs per row, so a count may overshoot within a row, but min discards it.
        for (int y = 0; y < seen.height() && mismatched < best; ++y) {
            const bool inBand = y >= band.first && y <= band.second;
            for (int x = 0; x < seen.width(); ++x) {
                const QRgb over = frame.pixel(x, y);
                // A frame pixel with alpha above 127 outside the band is expected to show as is.
                // Everywhere else the base picture is expected, so a frame pixel with alpha 200 on
                // a band row still expects base.
                const QRgb expected = !inBand && qAlpha(over) > 127 ? over : base.pixel(x, y);
                mismatched += near(seen.pixel(x, y), expected, 4) ? 0 : 1;
            }
        }
        best = std::min(best, mismatched);
    }
    return best;
}

}  // namespace

// Works on the process-wide site and pump. init wipes the stored sections, and cleanup closes the
// main camera and requires that no effect is left in the pump after the test's panel is gone.
class EffectChannelTest : public QObject {
    Q_OBJECT

private slots:
    // The camera name carries the process id, keeping it apart from cameras that other test
    // processes register. A pump start() result other than 0 stops the whole run.
    void initTestCase();
    // Empties sections 0 to 2, so a panel started by one test does not load what an earlier test
    // chose. The last test relies on a save made within the same test instead.
    void init();
    void cleanup();
    void skinLooksColourTheCamera();
    void pendantLiesOverThePicture();
    void typedCaptionShowsInItsBandAndScrolls();
    void anewFromTheSettingsTheChannelShowsTheSameEffects();

private:
    // Each channel reading is written to a named PNG in the temporary folder.
    QString scratch(const QString& name) const { return folder_.filePath(name); }
    // The effect page as the control panel makes it at start-up, shown.
    std::unique_ptr<ControlView> startPanel();

    QTemporaryDir folder_;
    // Stays -1 until initTestCase finds the test camera's index.
    int camera_ = -1;
};

void EffectChannelTest::initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY(TestDevices::Register());
    const TestCamera camera{"Effect Camera " + std::to_string(getpid()),
                            "video/x-raw,format=BGR,width=640,height=480,framerate=30/1"};
    QVERIFY(TestDevices::AddCamera(camera));
    camera_ = cameraIndexOf(camera.name);
    QVERIFY(camera_ >= 0);
    BoxSite::instance().setCameraFormat(camera_, 640, 480, false);
    QCOMPARE(FramePump::instance().start(), 0);
}

void EffectChannelTest::init() {
    for (int n = 0; n <= 2; ++n)
        SettingsStore::instance().saveSection(n, QVariant());
}

void EffectChannelTest::cleanup() {
    BoxSite::instance().closeMainCamera();
    QVERIFY(FramePump::instance().effects().empty());
}

// The caller owns the panel. Its destruction at the end of a test or block is what removes its
// effects, and the last test depends on that. The stored settings are loaded before the effect tab
// is clicked.
std::unique_ptr<ControlView> EffectChannelTest::startPanel() {
    auto panel = std::make_unique<ControlView>();
    panel->resize(330, 600);
    panel->show();
    panel->loadFromDb();
    panel->tab(ControlView::EffectPage)->click();
    return panel;
}

void EffectChannelTest::skinLooksColourTheCamera() {
    QVERIFY(BoxSite::instance().openMainCamera());
    auto panel = startPanel();
    auto* page = qobject_cast<EffectControlView*>(panel->page(ControlView::EffectPage));
    QVERIFY(page);
    QTRY_VERIFY(page->prettifyPendantView());
    // Looks are picked by their visible name through rowNamed rather than by a fixed row.
    EffectItemList* looks = page->prettifyPendantView()->skinLookList();

    // The camera draws red above blue; a look adds its colour with saturation.
    struct Step {
        const char* look;
        // top is sampled at (320,120) and bottom at (320,360). With the camera's pure red
        // (255,0,0), the first look adding 55 per channel gives (255,55,55) because red saturates,
        // and blue turns into (55,55,255).
        QRgb top, bottom;
    } steps[] = {{"亮度提升", qRgb(255, 55, 55), qRgb(55, 55, 255)},
                 {"妖姬", qRgb(255, 0, 40), qRgb(0, 0, 255)}};
    for (const Step& step : steps) {
        clickEntry(looks, rowNamed(looks, QString::fromUtf8(step.look)));
        QImage seen;
        // The comma expression reads the channel again on every retry and passes only when both
        // samples match; the look's name becomes the failure message.
        QTRY_VERIFY2_WITH_TIMEOUT((seen = readChannel(scratch("look.png")),
                                   !seen.isNull() && near(seen.pixel(320, 120), step.top) &&
                                       near(seen.pixel(320, 360), step.bottom)),
                                  step.look, Patience);
    }
    // After two clicks only one look is chosen, so the second look takes the place of the first
    // instead of adding to it.
    QCOMPARE(page->prettifyPendantView()->chosenList()->count(), 1);
}

void EffectChannelTest::pendantLiesOverThePicture() {
    auto panel = startPanel();
    auto* page = qobject_cast<EffectControlView*>(panel->page(ControlView::EffectPage));
    // Waits until the pendants are read, since the pendant list and pendantPath are used below. No
    // camera is opened here.
    QTRY_VERIFY(page->prettifyPendantView() && page->prettifyPendantView()->arePendantsRead());
    const QImage base = readChannel(scratch("base.png"));
    QVERIFY(!base.isNull());

    page->button(EffectControlView::PendantButton)->click();
    PrettifyPendantView* view = page->prettifyPendantView();
    clickEntry(view->pendantList(), 0);
    const QList<QImage> frames = gifFrames(view->pendantPath(0));
    QVERIFY(!frames.isEmpty());
    QImage seen;
    QTRY_VERIFY_WITH_TIMEOUT(
        (seen = readChannel(scratch("pendant.png")), !seen.isNull() && seen != base), Patience);
    // With (-1,-1) no row is a band row, so every opaque pendant pixel must show. One frame
    // matching with no mismatch is enough, whichever frame of the GIF the channel caught.
    QCOMPARE(pendantMismatch(seen, base, frames, {-1, -1}), 0);
}

void EffectChannelTest::typedCaptionShowsInItsBandAndScrolls() {
    auto panel = startPanel();
    auto* page = qobject_cast<EffectControlView*>(panel->page(ControlView::EffectPage));
    page->button(EffectControlView::CaptionButton)->click();
    QTRY_VERIFY(page->captionView());
    CaptionView* caption = page->captionView();
    // A pure green band with the slider at 0 and white text lets isBand and leftmostText find both
    // the band and the text without any knowledge of the caption's font.
    caption->bandColourButton()->setColour(QColor(0, 255, 0));
    caption->transparencySlider()->setValue(0);
    caption->textColourButton()->setColour(QColor(255, 255, 255));
    // Switched on before the text is typed. The effect must then exist.
    caption->switchBox()->click();
    QTest::keyClicks(caption->textEdit(), QStringLiteral("TernBox caption"));
    QVERIFY(caption->effect());

    // The leftmost caption column in the band, once the band is there.
    auto leftmostText = [](const QImage& picture, QPair<int, int> band) {
        for (int x = 0; x < picture.width(); ++x)
            for (int y = band.first; y <= band.second; ++y)
                if (near(picture.pixel(x, y), qRgb(255, 255, 255), 40))
                    return x;
        return -1;
    };
    QImage first;
    QPair<int, int> band;
    // Retries until a band appears below row 400 with text to the right of column 0.
    QTRY_VERIFY_WITH_TIMEOUT((first = readChannel(scratch("caption1.png")), band = bandRows(first),
                              band.first > 400 && leftmostText(first, band) > 0),
                             Patience);
    // At the bottom, 5 pixels up, across the whole width.
    QCOMPARE(band.second, 480 - 5 - 1);
    // Samples columns 0, 64, and so on up to 576. Text may cover one band row, so either the first
    // or the last row must be green.
    for (int x = 0; x < 640; x += 64)
        QVERIFY(isBand(first.pixel(x, band.first)) || isBand(first.pixel(x, band.second)));

    // Gives the scrolling caption time to move before the second reading.
    QTest::qWait(700);
    const QImage second = readChannel(scratch("caption2.png"));
    QCOMPARE(bandRows(second), band);
    // The band keeps its rows while the text's leftmost column changes, which shows the caption
    // scrolled.
    QVERIFY2(leftmostText(second, band) != leftmostText(first, band), "the caption stands still");
    caption->switchBox()->click();
}

void EffectChannelTest::anewFromTheSettingsTheChannelShowsTheSameEffects() {
    QVERIFY(BoxSite::instance().openMainCamera());
    QImage base;
    QList<QImage> frames;
    QPair<int, int> band;
    {
        auto panel = startPanel();
        auto* page = qobject_cast<EffectControlView*>(panel->page(ControlView::EffectPage));
        QTRY_VERIFY(page->prettifyPendantView() && page->prettifyPendantView()->arePendantsRead());
        PrettifyPendantView* view = page->prettifyPendantView();
        // Row 5 is expected to be a look that turns the upper sample into (255,55,55), as the wait
        // below checks.
        clickEntry(view->skinLookList(), 5);
        page->button(EffectControlView::CaptionButton)->click();
        CaptionView* caption = page->captionView();
        caption->bandColourButton()->setColour(QColor(0, 255, 0));
        caption->transparencySlider()->setValue(0);
        // A still caption keeps the band picture steady, so base stays comparable with every later
        // reading.
        caption->directionBox()->setCurrentIndex(CaptionView::Still);
        caption->textEdit()->setText(QStringLiteral("still"));
        caption->switchBox()->setChecked(true);
        // base holds the look and the caption but no pendant yet; band is taken from it for the
        // mismatch checks.
        QTRY_VERIFY_WITH_TIMEOUT(
            (base = readChannel(scratch("before-base.png")), band = bandRows(base),
             band.first > 400 && near(base.pixel(320, 120), qRgb(255, 55, 55))),
            Patience);

        page->button(EffectControlView::PendantButton)->click();
        clickEntry(view->pendantList(), 1);
        frames = gifFrames(view->pendantPath(1));
        QImage seen;
        // Band rows must keep base, since the caption is drawn after the pendant.
        QTRY_VERIFY_WITH_TIMEOUT((seen = readChannel(scratch("before.png")),
                                  !seen.isNull() && pendantMismatch(seen, base, frames, band) == 0),
                                 Patience);
    }
    // The page is gone, and its effects with it.
    QVERIFY(FramePump::instance().effects().empty());
    QImage plain;
    // With the panel gone, the upper sample must be the bare camera red and column 2 must no
    // longer be green on the band's row.
    QTRY_VERIFY_WITH_TIMEOUT((plain = readChannel(scratch("plain.png")),
                              !plain.isNull() && near(plain.pixel(320, 120), qRgb(255, 0, 0)) &&
                                  !isBand(plain.pixel(2, band.first))),
                             Patience);

    // A new panel loads what the first one stored and must give the same picture, pendant frame
    // for frame.
    auto panel = startPanel();
    auto* page = qobject_cast<EffectControlView*>(panel->page(ControlView::EffectPage));
    QTRY_VERIFY(page->prettifyPendantView() && page->prettifyPendantView()->arePendantsRead());
    QImage seen;
    QTRY_VERIFY_WITH_TIMEOUT((seen = readChannel(scratch("after.png")),
                              !seen.isNull() && pendantMismatch(seen, base, frames, band) == 0),
                             Patience);
    page->captionView()->switchBox()->setChecked(false);
}

int main(int argc, char** argv) {
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    // Points the user config location at a folder that is removed when main returns, and sets the
    // channel suffix with this process's id. Both are set before QApplication and the test object
    // are made.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
    qputenv("TERNBOX_VCAM_SUFFIX", "_effectchannel" + QByteArray::number(::getpid()));
    QApplication app(argc, argv);
    EffectChannelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "EffectChannelTest.moc"
