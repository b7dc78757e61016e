// The controller's cameras, face stretch, picture-in-picture and sound forwarding, on test
// cameras of the in-process device provider and a media file made with ffmpeg.
#include <unistd.h>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <array>
#include <cstdlib>

#include "BoxSite.h"
#include "BoxSiteListener.h"
#include "CamStreatchEffect.h"
#include "CameraSource.h"
#include "FramePump.h"
#include "PipelineTestSupport.h"
#include "TestCameraIndex.h"
#include "TestDevices.h"
#include "VideoEffectSmallVideo.h"
#include "VideoFileSource.h"

namespace {

// Counts how often the effect object appears in the camera's effect list. A count of 1 shows the
// effect is held exactly once and not added again on a repeated call; 0 means it is absent.
int countIn(CameraSource* camera, VideoEffect* effect) {
    const auto effects = camera->effectList().effects();
    return int(std::count(effects.begin(), effects.end(), effect));
}

// Reads the ready flag under the source's own frame mutex, so polling from the test thread does
// not race the code that fills in frames. The lock is released again before the result is
// returned.
bool frameReady(VideoSource& source) {
    std::lock_guard lock(source.frameMutex());
    return source.isFrameReady();
}

// True if this exact effect object is among the pump's effects. Compares pointers only, so it can
// still be called after the effect has been taken away, as long as the pointer is not
// dereferenced.
bool pumpHasEffect(VideoEffect* effect) {
    const auto effects = FramePump::instance().effects();
    return std::find(effects.begin(), effects.end(), effect) != effects.end();
}

}  // namespace

// Works on the shared singletons (controller, pump, listener). Each test may leave cameras or
// effects on, and cleanup() brings them back to a closed, effect-free state with an empty pump.
class BoxSiteControlTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void toggleMainCameraTwiceReturnsAndSignals();
    void formatWhileClosedIsOnlyStored();
    void faceEffectIsHeldOnceWithTheLastValue();
    void closingTheSecondCameraKeepsTheStretchOnTheMain();
    void secondCameraShowsItsSmallPictureAtItsPlace();
    void soundRequestsWithoutMediaFileAreIgnored();
    void volumeZeroMutesAndOtherVolumesUnmute();

private:
    // Capture indices of the two test cameras, looked up by name in initTestCase(). They stay -1
    // until both cameras are found.
    int first_ = -1;
    int second_ = -1;
    // Holds the clip that volumeZeroMutesAndOtherVolumesUnmute() generates. The folder is deleted
    // together with the test object.
    QTemporaryDir folder_;
};

void BoxSiteControlTest::initTestCase() {
    // Gives this process its own suffix value before the device provider is registered, so that
    // separate runs do not share names.
    qputenv("TERNBOX_VCAM_SUFFIX", "_boxsitecontrol" + QByteArray::number(getpid()));
    QVERIFY(TestDevices::Register());
    const QByteArray tag = QByteArray::number(getpid());
    // Adds two cameras that both offer only BGR 640x480 at 30 frames a second. The process id in
    // each name keeps the names unique to this run.
    for (const char* which : {"Main", "Second"}) {
        TestCamera camera;
        camera.name = std::string("BoxSite ") + which + " " + tag.toStdString();
        camera.caps = "video/x-raw,format=BGR,width=640,height=480,framerate=30/1";
        QVERIFY(TestDevices::AddCamera(camera));
    }
    // The capture index is looked up by name after both cameras are added, because a camera's
    // position depends on every other camera present.
    first_ = cameraIndexOf("BoxSite Main " + tag.toStdString());
    second_ = cameraIndexOf("BoxSite Second " + tag.toStdString());
    QVERIFY(first_ >= 0);
    QVERIFY(second_ >= 0);
    QVERIFY(folder_.isValid());
    BoxSite& site = BoxSite::instance();
    // The last argument picks the slot: false is the main camera and true is the second. This
    // matches how cameraSlot(false) and cameraSlot(true) are read below.
    site.setCameraFormat(first_, 640, 480, false);
    site.setCameraFormat(second_, 640, 480, true);
}

void BoxSiteControlTest::cleanup() {
    BoxSite& site = BoxSite::instance();
    // Runs in this order: the face effect goes first, then the second camera is closed. The second
    // camera is toggled only when it is open, because toggling a closed one would open it.
    site.setFaceEffect(false, 0);
    if (site.isSecondCameraOpen())
        site.toggleSecondCamera();
    site.closeMainCamera();
    // formatWhileClosedIsOnlyStored() points the main slot at index 4096 and other sizes, so the
    // slot is reset here to the main test camera at 640x480.
    site.setCameraFormat(first_, 640, 480, false);
    // Every test must end with no pump sources, so the next test starts from an empty pump.
    QVERIFY(FramePump::instance().sources().empty());
}

void BoxSiteControlTest::toggleMainCameraTwiceReturnsAndSignals() {
    BoxSite& site = BoxSite::instance();
    QSignalSpy changes(&BoxSiteListener::instance(), &BoxSiteListener::sig_videoSrcChange);

    site.toggleMainCamera();
    QVERIFY(site.isMainCameraOpen());
    // Opening the main camera emits the change signal twice. The spy's running count is therefore
    // 2 after one toggle and 4 after the second.
    QCOMPARE(changes.count(), 2);
    const auto sources = FramePump::instance().sources();
    QCOMPARE(sources.size(), std::size_t(1));
    // The pump's only source is the very object held by the main slot, not a copy.
    QCOMPARE(sources.front(), static_cast<VideoSource*>(site.cameraSlot(false).source.get()));

    site.toggleMainCamera();
    QVERIFY(!site.isMainCameraOpen());
    QVERIFY(!site.cameraSlot(false).source);
    QCOMPARE(changes.count(), 4);
    QVERIFY(FramePump::instance().sources().empty());
}

void BoxSiteControlTest::formatWhileClosedIsOnlyStored() {
    BoxSite& site = BoxSite::instance();
    // Index 4096 belongs to no camera. With the slot closed, the call only stores the index and
    // size and opens nothing.
    site.setCameraFormat(4096, 320, 240, false);
    QVERIFY(!site.cameraSlot(false).source);
    QCOMPARE(site.cameraSlot(false).deviceIndex, 4096);
    QCOMPARE(site.cameraSlot(false).width, 320);
    QCOMPARE(site.cameraSlot(false).height, 240);
    // No such device: the slot stays empty and nothing reaches the pump.
    QVERIFY(!site.openMainCamera());
    QVERIFY(!site.cameraSlot(false).source);
    QVERIFY(FramePump::instance().sources().empty());

    // Pointing the slot at the real camera, still at 320x240, is enough for the same open call to
    // succeed.
    site.setCameraFormat(first_, 320, 240, false);
    QVERIFY(site.openMainCamera());
    QVERIFY(site.isMainCameraOpen());
    // An open camera takes a new format at once and keeps running.
    site.setCameraFormat(first_, 640, 480, false);
    QVERIFY(site.isMainCameraOpen());
}

void BoxSiteControlTest::faceEffectIsHeldOnceWithTheLastValue() {
    BoxSite& site = BoxSite::instance();
    QVERIFY(site.openMainCamera());
    site.toggleSecondCamera();
    QVERIFY(site.isSecondCameraOpen());

    // The band height at strength 10 is recorded first and compared after strength 40 is set. A
    // higher strength must give a smaller band.
    site.setFaceEffect(true, 10);
    CamStreatchEffect* effect = site.faceEffect();
    QVERIFY(effect);
    const int bandAt10 = effect->band().height;
    site.setFaceEffect(true, 40);
    // A second call while the effect is on reuses the same object rather than making a new one.
    QCOMPARE(site.faceEffect(), effect);
    QVERIFY(effect->band().height < bandAt10);
    // Both open cameras hold the shared effect once each, even after two setFaceEffect calls.
    QCOMPARE(countIn(site.cameraSlot(false).source.get(), effect), 1);
    QCOMPARE(countIn(site.cameraSlot(true).source.get(), effect), 1);

    // Switching the effect off removes it from both cameras, leaves their lists empty, and makes
    // faceEffect() return null.
    site.setFaceEffect(false, 0);
    QVERIFY(!site.faceEffect());
    QVERIFY(site.cameraSlot(false).source->effectList().isEmpty());
    QVERIFY(site.cameraSlot(true).source->effectList().isEmpty());
}

void BoxSiteControlTest::closingTheSecondCameraKeepsTheStretchOnTheMain() {
    BoxSite& site = BoxSite::instance();
    // The face effect is switched on before either camera opens.
    site.setFaceEffect(true, 20);
    QVERIFY(site.openMainCamera());
    site.toggleSecondCamera();
    // While the second camera is open, the controller holds a small-picture effect and the pump
    // lists it among its effects.
    VideoEffectSmallVideo* small = site.smallVideoEffect();
    QVERIFY(small);
    QVERIFY(pumpHasEffect(small));
    // The second camera is shown only through the small picture, never as a pump source.
    QCOMPARE(FramePump::instance().sources().size(), std::size_t(1));

    // Closing the second camera removes the small picture from both the controller and the pump.
    // `small` is only compared as a pointer afterwards, never dereferenced.
    site.toggleSecondCamera();
    QVERIFY(!site.isSecondCameraOpen());
    QVERIFY(!site.smallVideoEffect());
    QVERIFY(!pumpHasEffect(small));
    // The main camera still holds the face effect exactly once after the second camera is gone.
    QCOMPARE(countIn(site.cameraSlot(false).source.get(), site.faceEffect()), 1);
}

void BoxSiteControlTest::secondCameraShowsItsSmallPictureAtItsPlace() {
    BoxSite& site = BoxSite::instance();
    FramePump& pump = FramePump::instance();
    CapturingOutput output;
    pump.addOutput(&output);
    // start() returns 0 on success. Only the second camera is opened, so the canvas shows the
    // small picture over whatever the pump draws without a main source.
    QCOMPARE(pump.start(), 0);
    site.toggleSecondCamera();
    QVERIFY(site.smallVideoEffect());
    const VideoEffectSmallVideo::Place place = site.smallVideoEffect()->place();
    // The place is the small picture's rectangle on the 640-wide canvas.
    QVERIFY(place.width > 0 && place.height > 0);

    // The test camera is red above blue; memory rows run bottom-up, so blue comes first.
    const auto pixel = [&](int x, int row) {
        std::lock_guard lock(output.mutex);
        // Each canvas pixel is 4 bytes on a 640-wide canvas. For example, row 10, x 5 starts at
        // byte (10*640+5)*4 = 25620. Byte 0 is blue and byte 2 is red, the same order BoxSiteTest
        // reads.
        const std::uint8_t* p = output.last32.data() + (std::size_t(row) * 640 + x) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Samples the middle column at a quarter and at three quarters of the picture's height,
    // keeping both samples away from the red/blue boundary. For example, with y=300 and
    // height=120, low is 330 and high is 390.
    const int x = place.x + place.width / 2;
    const int low = place.y + place.height / 4;
    const int high = place.y + place.height * 3 / 4;
    // Retried for up to 30 seconds. Each attempt needs at least one new frame, then blue without
    // red at the low memory row and red without blue at the high one.
    QTRY_VERIFY_WITH_TIMEOUT(output.waitForMore(1) && pixel(x, low)[0] > 200 &&
                                 pixel(x, low)[2] < 60 && pixel(x, high)[2] > 200 &&
                                 pixel(x, high)[0] < 60,
                             30000);

    // The output is a local, so it is taken off the pump after stopping and before it goes out of
    // scope.
    site.toggleSecondCamera();
    pump.stop();
    pump.removeOutput(&output);
}

void BoxSiteControlTest::soundRequestsWithoutMediaFileAreIgnored() {
    BoxSite& site = BoxSite::instance();
    QSignalSpy changes(&BoxSiteListener::instance(), &BoxSiteListener::sig_videoSrcChange);
    // With no media file, setVolume(0) must leave the mute state as it was and emit no change
    // signal.
    const bool muted = site.isMuted();
    site.setVolume(0);
    QCOMPARE(site.isMuted(), muted);
    QCOMPARE(changes.count(), 0);
    // -1 marks the out-parameter unwritten. Reading 0 back shows the value is filled in even
    // though the call returns false.
    int volume = -1;
    QVERIFY(!site.getVolume(&volume));
    // The volume is kept for the next media file.
    QCOMPARE(volume, 0);
    // Puts the stored volume back to 100 before the play-time checks.
    site.setVolume(100);
    int position = -1;
    int duration = -1;
    // With no media file, both play-time values are written as 0 and the call returns false.
    QVERIFY(!site.getPlayTime(&position, &duration));
    QCOMPARE(position, 0);
    QCOMPARE(duration, 0);
    // Seeking with no media file returns 0.
    QCOMPARE(site.setPlayTime(500), 0);
}

void BoxSiteControlTest::volumeZeroMutesAndOtherVolumesUnmute() {
    const QString clip = folder_.filePath(QStringLiteral("clip.mp4"));
    // Builds a 20-second 320x240 test pattern at 15 frames a second with a 440 Hz tone, encoded as
    // H.264 and AAC, in the temporary folder. The path is single-quoted for the shell, and
    // std::system returns 0 when ffmpeg succeeds.
    const QByteArray command =
        "ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=320x240:rate=15 -f lavfi -i "
        "sine=frequency=440:sample_rate=44100 -t 20 -c:v libx264 -pix_fmt yuv420p -c:a aac "
        "-shortest '" +
        clip.toUtf8() + "'";
    QCOMPARE(std::system(command.constData()), 0);

    BoxSite& site = BoxSite::instance();
    VideoFileSource media;
    media.setPlayMode(1);
    media.addFile(clip.toStdWString().c_str());
    // Activating the source starts it at once. The wait that follows lasts until the first decoded
    // frame is ready.
    site.activateSource(&media);
    QVERIFY(media.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(frameReady(media), 30000);

    // The spy starts after activation, so it counts only the two setVolume calls below, one signal
    // each.
    QSignalSpy changes(&BoxSiteListener::instance(), &BoxSiteListener::sig_videoSrcChange);
    int volume = -1;
    site.setVolume(0);
    QVERIFY(site.isMuted());
    QVERIFY(site.getVolume(&volume));
    QCOMPARE(volume, 0);
    site.setVolume(60);
    QVERIFY(!site.isMuted());
    QVERIFY(site.getVolume(&volume));
    QCOMPARE(volume, 60);
    QCOMPARE(changes.count(), 2);

    // Two toggles bring the mute state back to unmuted.
    site.toggleMute();
    QVERIFY(site.isMuted());
    site.toggleMute();
    QVERIFY(!site.isMuted());

    int position = -1;
    int duration = -1;
    QVERIFY(site.getPlayTime(&position, &duration));
    // The clip is 20 seconds long, so its reported duration must exceed 15000.
    QVERIFY(duration > 15000);

    // The source is deactivated before it is stopped. It is a local, so the controller must let go
    // of it before the function returns.
    site.deactivateSource(&media);
    media.stop();
}

QTEST_MAIN(BoxSiteControlTest)
#include "BoxSiteControlTest.moc"
