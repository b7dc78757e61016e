// What other programs see: every kind of source, switched through the controller, read from the
// virtual-camera channel by the channel reader in another process.
#include <unistd.h>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BoxSite.h"
#include "CamStreatchEffect.h"
#include "CameraSource.h"
#include "ChannelReading.h"
#include "FramePump.h"
#include "PicFileSource.h"
#include "TestCameraIndex.h"
#include "TestDevices.h"
#include "VideoEffectSmallVideo.h"
#include "VideoFileSource.h"

namespace {

constexpr int Patience = 30000;

bool isGreen(QRgb c) {
    return qGreen(c) > 150 && qRed(c) < 90 && qBlue(c) < 90;
}
bool isMagenta(QRgb c) {
    return qRed(c) > 150 && qBlue(c) > 150 && qGreen(c) < 90;
}
bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Runs the stretch the way the pipeline does: on a bottom-up 32-bit canvas.
QImage stretched(const QImage& upright, int strength) {
    QImage canvas = upright.convertToFormat(QImage::Format_RGB32).mirrored(false, true);
    CamStreatchEffect effect(strength);
    effect.apply(canvas.bits(), int(canvas.sizeInBytes()), canvas.width(), canvas.height());
    return canvas.mirrored(false, true);
}

// Takes a page's source out of the pump however the test ends, as a page does before it destroys
// its source.
struct Deactivation {
    VideoSource& source;
    ~Deactivation() {
        BoxSite::instance().deactivateSource(&source);
        source.stop();
    }
};

}  // namespace

class ChannelFlowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cameraPictureCarriesTheFaceStretch();
    void slideshowStopsTheCameraAndLeavingItShowsThePlaceholder();
    void mediaFilesShowThePlaceholderBetweenTwoFiles();
    void secondCameraShowsItsSmallPictureAtItsPlace();

private:
    QString scratch(const QString& name) const { return folder_.filePath(name); }
    bool makeClip(const QString& file, const char* colour);

    int wide_ = -1;
    int second_ = -1;
    QTemporaryDir folder_;
    QImage placeholder_;
};

void ChannelFlowTest::initTestCase() {
    qputenv("TERNBOX_VCAM_SUFFIX", "_channelflow" + QByteArray::number(getpid()));
    QVERIFY(folder_.isValid());
    QVERIFY(TestDevices::Register());
    const std::string tag = std::to_string(getpid());
    // A wide camera: its picture reaches the canvas with black bands above and below, so a
    // stretch of the centre shows plainly.
    TestCamera wide{"Channel Wide " + tag,
                    "video/x-raw,format=BGR,width=640,height=360,framerate=30/1"};
    TestCamera second{"Channel Second " + tag,
                      "video/x-raw,format=BGR,width=640,height=480,framerate=30/1"};
    QVERIFY(TestDevices::AddCamera(wide));
    QVERIFY(TestDevices::AddCamera(second));
    wide_ = cameraIndexOf(wide.name);
    second_ = cameraIndexOf(second.name);
    QVERIFY(wide_ >= 0 && second_ >= 0);

    BoxSite& site = BoxSite::instance();
    site.setCameraFormat(wide_, 640, 480, false);
    site.setCameraFormat(second_, 640, 480, true);
    placeholder_ = placeholder();
    QCOMPARE(placeholder_.size(), QSize(640, 480));
    QCOMPARE(FramePump::instance().start(), 0);
}

void ChannelFlowTest::cleanup() {
    BoxSite& site = BoxSite::instance();
    site.setFaceEffect(false, 0);
    if (site.isSecondCameraOpen())
        site.toggleSecondCamera();
    site.closeMainCamera();
    FramePump::instance().setFps(BoxSite::ApplicationFps);
    QVERIFY(FramePump::instance().sources().empty());
}

bool ChannelFlowTest::makeClip(const QString& file, const char* colour) {
    const QByteArray command =
        "ffmpeg -nostdin -y -v error -f lavfi -i color=c=" + QByteArray(colour) +
        ":size=320x240:rate=15 -t 2 -c:v libx264 -pix_fmt yuv420p '" + file.toUtf8() + "'";
    return std::system(command.constData()) == 0;
}

void ChannelFlowTest::cameraPictureCarriesTheFaceStretch() {
    BoxSite& site = BoxSite::instance();
    QVERIFY(site.openMainCamera());

    QImage plain;
    QTRY_VERIFY_WITH_TIMEOUT((plain = readChannel(scratch("plain.png")),
                              !plain.isNull() && isRed(plain.pixel(320, 180))),
                             Patience);
    // The camera's own picture: black bands, red above blue.
    QVERIFY(!isRed(plain.pixel(320, 5)));
    QVERIFY(isBlue(plain.pixel(320, 300)));

    site.setFaceEffect(true, 50);
    const QImage expected = stretched(plain, 50);
    QVERIFY(isRed(expected.pixel(320, 5)));
    QImage seen;
    QTRY_VERIFY_WITH_TIMEOUT(
        (seen = readChannel(scratch("stretched.png")), !seen.isNull() && isRed(seen.pixel(320, 5))),
        Patience);
    int differing = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; x += 4)
            differing += near(seen.pixel(x, y), expected.pixel(x, y), 2) ? 0 : 1;
    QCOMPARE(differing, 0);
}

void ChannelFlowTest::slideshowStopsTheCameraAndLeavingItShowsThePlaceholder() {
    BoxSite& site = BoxSite::instance();
    QVERIFY(site.openMainCamera());
    CameraSource* camera = site.cameraSlot(false).source.get();

    QImage green(640, 480, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    const QString picture = scratch("green.png");
    QVERIFY(green.save(picture));
    PicFileSource slideshow;
    const Deactivation leave{slideshow};
    slideshow.addFile(picture.toStdWString().c_str());
    site.activateSource(&slideshow);
    QVERIFY(slideshow.isRunning());
    QVERIFY(!camera->isRunning());

    QImage seen;
    QTRY_VERIFY_WITH_TIMEOUT(
        (seen = readChannel(scratch("slide.png")),
         !seen.isNull() && isGreen(seen.pixel(320, 240)) && isGreen(seen.pixel(10, 10))),
        Patience);

    site.deactivateSource(&slideshow);
    QVERIFY(!camera->isRunning());
    QVERIFY(site.cameraSlot(false).source);
    QTRY_VERIFY_WITH_TIMEOUT((seen = readChannel(scratch("after.png")), seen == placeholder_),
                             Patience);
}

void ChannelFlowTest::mediaFilesShowThePlaceholderBetweenTwoFiles() {
    const QString first = scratch("first.mp4");
    const QString second = scratch("second 第二.mp4");
    QVERIFY(makeClip(first, "lime"));
    QVERIFY(makeClip(second, "magenta"));
    const QRgb placeholderCentre = placeholder_.pixel(320, 240);
    QVERIFY(!isGreen(placeholderCentre) && !isMagenta(placeholderCentre));

    // The reader follows every frame while the two files play.
    QProcess watcher;
    watcher.start(QStringLiteral(VCAMREAD_EXE),
                  {QStringLiteral("watch"), QStringLiteral("400"), QStringLiteral("--timeout"),
                   QStringLiteral("60")});
    QVERIFY(watcher.waitForStarted());

    // The next file starts as soon as one ends, so the placeholder often shows for less than a
    // tick at the application's rate; a faster pump lets the reader catch it.
    FramePump::instance().setFps(60);
    VideoFileSource media;
    const Deactivation leave{media};
    media.setPlayMode(1);
    media.addFile(first.toStdWString().c_str());
    media.addFile(second.toStdWString().c_str());
    BoxSite::instance().activateSource(&media);
    QVERIFY(media.isRunning());
    // Playback's events come through this thread's event loop, so it keeps turning.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.state() == QProcess::NotRunning, 70000);
    QCOMPARE(watcher.exitCode(), 0);

    // One letter a run of frames: G green, P placeholder, M magenta, ? anything else.
    QString runs;
    const QList<QByteArray> lines = watcher.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> parts = line.mid(line.indexOf(':') + 1).simplified().split(' ');
        if (parts.size() != 3)
            continue;
        const QRgb c = qRgb(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
        const QChar kind = isGreen(c)                      ? 'G'
                           : isMagenta(c)                  ? 'M'
                           : near(c, placeholderCentre, 3) ? 'P'
                                                           : '?';
        if (runs.isEmpty() || runs.back() != kind)
            runs += kind;
    }
    const int green = runs.indexOf('G');
    QVERIFY2(green >= 0, qPrintable(runs));
    const int between = runs.indexOf('P', green);
    QVERIFY2(between > green, qPrintable(runs));
    QVERIFY2(runs.indexOf('M', between) > between, qPrintable(runs));
    QVERIFY2(!runs.left(runs.indexOf('M')).contains('?'), qPrintable(runs));
}

void ChannelFlowTest::secondCameraShowsItsSmallPictureAtItsPlace() {
    BoxSite& site = BoxSite::instance();
    site.toggleSecondCamera();
    QVERIFY(site.smallVideoEffect());
    const VideoEffectSmallVideo::Place place = site.smallVideoEffect()->place();
    QVERIFY(place.width > 0 && place.height > 0);

    // The place counts memory rows, which run bottom-up; the reader's picture is upright.
    const int x = place.x + place.width / 2;
    const int top = 479 - (place.y + place.height * 3 / 4);
    const int bottom = 479 - (place.y + place.height / 4);
    QImage seen;
    QTRY_VERIFY_WITH_TIMEOUT(
        (seen = readChannel(scratch("small.png")),
         !seen.isNull() && isRed(seen.pixel(x, top)) && isBlue(seen.pixel(x, bottom))),
        Patience);
    // Around it the placeholder stays as it is.
    const int below = 479 - place.y + 2;
    QVERIFY(below < 480);
    QCOMPARE(seen.pixel(x, below), placeholder_.pixel(x, below));
    QCOMPARE(seen.pixel(5, 5), placeholder_.pixel(5, 5));
    QCOMPARE(seen.pixel(320, 240), placeholder_.pixel(320, 240));
}

QTEST_MAIN(ChannelFlowTest)
#include "ChannelFlowTest.moc"
