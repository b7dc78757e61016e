// The player bar on the process-wide pump: its buttons switch the test cameras as another
// program sees them through the virtual-camera channel, and with a media file in the pump its
// sliders and label follow the file's volume and play position.
#include <unistd.h>
#include <QAccessible>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>

#include "BoxSite.h"
#include "ButtonSkin.h"
#include "ChannelReading.h"
#include "FramePump.h"
#include "PlayerBarView.h"
#include "TestCameraIndex.h"
#include "TestDevices.h"
#include "VideoEffectSmallVideo.h"
#include "VideoFileSource.h"

namespace {

constexpr int Patience = 30000;
// A device index no provider offers.
constexpr int kMissingCamera = 4096;

// The source's frame mutex is held while asking, and the lock guard releases it on return.
bool frameReady(VideoSource& source) {
    std::lock_guard lock(source.frameMutex());
    return source.isFrameReady();
}

// Gives an empty string when the widget has no accessible interface, which the checks then treat
// as an unnamed control.
QString accessibleName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

}  // namespace

// Shares the process-wide site and pump. cleanup undoes every camera change a test makes and
// requires that the pump ends with no sources.
class PlayerBarViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void timeText_data();
    void timeText();
    void mainCameraButtonSwitchesTheChannel();
    void secondCameraButtonShowsAndRemovesTheSmallPicture();
    void missingCameraTellsTheUser();
    void mediaFileDrivesVolumeMuteAndPosition();
    void volumeSetWhileNothingPlaysIsKept();
    void everyControlIsNamedAndTabFollowsReadingOrder();

private:
    QString scratch(const char* name) const { return folder_.filePath(QLatin1String(name)); }

    int main_ = -1;
    int second_ = -1;
    QTemporaryDir folder_;
    // The channel picture with no camera open. Readings are compared to it exactly, pixel for
    // pixel.
    QImage placeholder_;
};

void PlayerBarViewTest::initTestCase() {
    qputenv("TERNBOX_VCAM_SUFFIX", "_playerbar" + QByteArray::number(getpid()));
    QVERIFY(folder_.isValid());
    QVERIFY(TestDevices::Register());
    const std::string tag = std::to_string(getpid());
    TestCamera main{"Bar Main " + tag, "video/x-raw,format=BGR,width=640,height=480"};
    TestCamera second{"Bar Second " + tag, "video/x-raw,format=BGR,width=640,height=480"};
    QVERIFY(TestDevices::AddCamera(main));
    QVERIFY(TestDevices::AddCamera(second));
    main_ = cameraIndexOf(main.name);
    second_ = cameraIndexOf(second.name);
    QVERIFY(main_ >= 0 && second_ >= 0);
    placeholder_ = placeholder();
    QCOMPARE(placeholder_.size(), QSize(640, 480));
    QCOMPARE(FramePump::instance().start(), 0);
}

// The second camera is toggled only when it is open, since toggling a closed one would open it.
// Both formats are reset because missingCameraTellsTheUser points them at index 4096.
void PlayerBarViewTest::cleanup() {
    BoxSite& site = BoxSite::instance();
    if (site.isSecondCameraOpen())
        site.toggleSecondCamera();
    site.closeMainCamera();
    site.setCameraFormat(main_, 640, 480, false);
    site.setCameraFormat(second_, 640, 480, true);
    QVERIFY(FramePump::instance().sources().empty());
}

void PlayerBarViewTest::timeText_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("duration");
    QTest::addColumn<QString>("text");
    // Seconds become minutes:seconds, with minutes never wrapped at 60 and padded to two digits:
    // 3725 is 62 min 5 s, giving 62:05, and 59999 is 999*60+59, giving 999:59.
    QTest::newRow("nothing") << 0 << 0 << "00:00/00:00";
    QTest::newRow("past an hour") << 3725 << 7200 << "62:05/120:00";
    QTest::newRow("single digits") << 9 << 61 << "00:09/01:01";
    QTest::newRow("past a hundred minutes") << 6000 << 59999 << "100:00/999:59";
}

void PlayerBarViewTest::timeText() {
    QFETCH(int, position);
    QFETCH(int, duration);
    QFETCH(QString, text);
    QCOMPARE(PlayerBarView::timeText(position, duration), text);
}

void PlayerBarViewTest::mainCameraButtonSwitchesTheChannel() {
    PlayerBarView bar;
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    ButtonSkin* button = bar.button(PlayerBarView::MainCameraButton);
    QCOMPARE(button->imageName(), QStringLiteral("video_play/btn_open_camera1.png"));
    QVERIFY(button->hasImage());

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(BoxSite::instance().isMainCameraOpen());
    QCOMPARE(button->imageName(), QStringLiteral("video_play/btn_close_camera1.png"));
    QCOMPARE(accessibleName(button), QStringLiteral("关闭摄像头1"));
    QImage seen;
    // Rows 100 and 380 fall in the camera's red upper part and blue lower part.
    QTRY_VERIFY_WITH_TIMEOUT(
        (seen = readChannel(scratch("camera.png")),
         !seen.isNull() && isRed(seen.pixel(320, 100)) && isBlue(seen.pixel(320, 380))),
        Patience);

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!BoxSite::instance().isMainCameraOpen());
    QCOMPARE(button->imageName(), QStringLiteral("video_play/btn_open_camera1.png"));
    QCOMPARE(accessibleName(button), QStringLiteral("打开摄像头1"));
    QTRY_VERIFY_WITH_TIMEOUT((seen = readChannel(scratch("placeholder.png")), seen == placeholder_),
                             Patience);

    // Opened elsewhere (the preview's own button): the bar follows the controller's notice.
    QVERIFY(BoxSite::instance().openMainCamera());
    QCOMPARE(button->imageName(), QStringLiteral("video_play/btn_close_camera1.png"));
}

// The bar is never shown, and the clicks on its button still act.
void PlayerBarViewTest::secondCameraButtonShowsAndRemovesTheSmallPicture() {
    PlayerBarView bar;
    ButtonSkin* button = bar.button(PlayerBarView::SecondCameraButton);
    QCOMPARE(button->imageName(), QStringLiteral("video_play/btn_open_camera2.png"));
    QTest::mouseClick(button, Qt::LeftButton);
    BoxSite& site = BoxSite::instance();
    QVERIFY(site.isSecondCameraOpen());
    QCOMPARE(button->imageName(), QStringLiteral("video_play/btn_close_camera2.png"));
    QVERIFY(site.smallVideoEffect());
    const VideoEffectSmallVideo::Place place = site.smallVideoEffect()->place();
    // The place counts memory rows, which run bottom-up; the reader's picture is upright.
    const int x = place.x + place.width / 2;
    // place counts memory rows from the bottom, so 479 minus a row gives the upright row. With
    // y=20 and height=120, top = 479-110 = 369 (red) and bottom = 479-50 = 429 (blue).
    const int top = 479 - (place.y + place.height * 3 / 4);
    const int bottom = 479 - (place.y + place.height / 4);
    QImage seen;
    QTRY_VERIFY_WITH_TIMEOUT(
        (seen = readChannel(scratch("small.png")),
         !seen.isNull() && isRed(seen.pixel(x, top)) && isBlue(seen.pixel(x, bottom))),
        Patience);

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!site.isSecondCameraOpen());
    QCOMPARE(button->imageName(), QStringLiteral("video_play/btn_open_camera2.png"));
    // With the main camera closed, removing the small picture brings the channel back to the exact
    // placeholder.
    QTRY_VERIFY_WITH_TIMEOUT((seen = readChannel(scratch("gone.png")), seen == placeholder_),
                             Patience);
}

void PlayerBarViewTest::missingCameraTellsTheUser() {
    for (int id : {PlayerBarView::MainCameraButton, PlayerBarView::SecondCameraButton}) {
        const bool second = id == PlayerBarView::SecondCameraButton;
        // second selects the slot that gets the missing index; cleanup puts the real indexes back
        // afterwards.
        BoxSite::instance().setCameraFormat(kMissingCamera, 640, 480, second);
        PlayerBarView bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTest::mouseClick(bar.button(id), Qt::LeftButton);
        auto* message = bar.findChild<QMessageBox*>();
        QVERIFY(message);
        QVERIFY(message->isVisible());
        QVERIFY2(message->text().startsWith(QStringLiteral("打开摄像头失败：所选的摄像头已不存在")),
                 qPrintable(message->text()));
        QVERIFY(!BoxSite::instance().cameraSlot(second).source);
        // After the failure the button still offers to open the camera.
        QVERIFY(bar.button(id)->imageName().contains(QStringLiteral("btn_open_camera")));
        message->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(!bar.findChild<QMessageBox*>());
    }
}

void PlayerBarViewTest::mediaFileDrivesVolumeMuteAndPosition() {
    // Two hours at one tiny picture a second, every picture a key frame, so that a seek lands
    // where it was asked to.
    const QString clip = scratch("long.mp4");
    // The path is put in single quotes for the shell, and std::system returns 0 only when ffmpeg
    // exits cleanly.
    const QByteArray command =
        "ffmpeg -nostdin -y -v error -f lavfi -i color=c=green:size=32x24:rate=1 -f lavfi -i "
        "anullsrc=r=8000:cl=mono -t 7200 -c:v libx264 -g 1 -preset ultrafast -pix_fmt yuv420p "
        "-c:a aac -b:a 8k -shortest '" +
        clip.toUtf8() + "'";
    QCOMPARE(std::system(command.constData()), 0);

    PlayerBarView bar;
    bar.show();
    QVERIFY(QTest::qWaitForWindowActive(&bar));
    BoxSite& site = BoxSite::instance();
    VideoFileSource media;
    media.setPlayMode(1);
    media.addFile(clip.toStdWString().c_str());
    site.activateSource(&media);
    QTRY_VERIFY_WITH_TIMEOUT(frameReady(media), Patience);

    QSlider* play = bar.playSlider();
    // updateInfo runs inside the retry, because the slider picks up the duration only on a
    // refresh: 7200 seconds. The page step below is a tenth of that, 720.
    QTRY_VERIFY_WITH_TIMEOUT((bar.updateInfo(), play->maximum() == 7200), Patience);
    QCOMPARE(play->pageStep(), 720);
    QVERIFY(bar.timeLabel()->text().endsWith(QStringLiteral("/120:00")));

    // Volume 0 mutes, and the mute button shows it at once.
    site.setVolume(60);
    bar.updateInfo();
    QSlider* volume = bar.volumeSlider();
    QCOMPARE(volume->value(), 60);
    ButtonSkin* mute = bar.button(PlayerBarView::MuteButton);
    QCOMPARE(mute->imageName(), QStringLiteral("video_play/btn_volume_open.png"));
    volume->setFocus();
    // Home moves the slider to its minimum of 0, which must mute the file at once and change the
    // mute button.
    QTest::keyClick(volume, Qt::Key_Home);
    QCOMPARE(volume->value(), 0);
    QVERIFY(site.isMuted());
    QCOMPARE(mute->imageName(), QStringLiteral("video_play/btn_volume_muse.png"));
    QCOMPARE(accessibleName(mute), QStringLiteral("取消静音"));
    int level = -1;
    QVERIFY(site.getVolume(&level));
    QCOMPARE(level, 0);
    // Clicking the mute button unmutes again.
    QTest::mouseClick(mute, Qt::LeftButton);
    QVERIFY(!site.isMuted());
    QCOMPARE(mute->imageName(), QStringLiteral("video_play/btn_volume_open.png"));

    // Seeking: the label follows the slider, and the file plays on from there.
    play->setValue(3725);
    // The label follows the slider at once, without updateInfo.
    QCOMPARE(bar.timeLabel()->text(), QStringLiteral("62:05/120:00"));
    int position = 0;
    int duration = 0;
    // getPlayTime gives milliseconds, hence the division. The position must land within a minute
    // past 3725 s, which the key frame in every second allows.
    QTRY_VERIFY_WITH_TIMEOUT((site.getPlayTime(&position, &duration), position / 1000 >= 3725),
                             Patience);
    QVERIFY2(position / 1000 < 3725 + 60, qPrintable(QString::number(position)));
    bar.updateInfo();
    QVERIFY(play->value() >= 3725);

    // A click on the bar jumps to where it was, not a page step further.
    const QRect groove = play->rect();
    // A click a quarter of the way along the groove should land near 7200/4 = 1800 (within 300),
    // not a page step of 720 on from 3725.
    QTest::mouseClick(play, Qt::LeftButton, {},
                      QPoint(groove.left() + groove.width() / 4, groove.center().y()));
    QVERIFY2(std::abs(play->value() - 1800) < 300, qPrintable(QString::number(play->value())));
    QTRY_VERIFY_WITH_TIMEOUT(
        (site.getPlayTime(&position, &duration), std::abs(position / 1000 - play->value()) < 60),
        Patience);

    // Without a media file the position falls back at the next refresh.
    site.deactivateSource(&media);
    media.stop();
    bar.updateInfo();
    // With no file left, a refresh sets the maximum to 0 and the label to zeros.
    QCOMPARE(play->maximum(), 0);
    QCOMPARE(bar.timeLabel()->text(), QStringLiteral("00:00/00:00"));
}

void PlayerBarViewTest::volumeSetWhileNothingPlaysIsKept() {
    BoxSite& site = BoxSite::instance();
    site.setVolume(80);
    PlayerBarView bar;
    bar.show();
    // Nothing plays: the slider shows the volume a file would play at, not 0.
    QCOMPARE(bar.volumeSlider()->value(), 80);
    // Set directly while nothing plays; the refresh must keep 35 and not reset the slider.
    bar.volumeSlider()->setValue(35);
    bar.updateInfo();
    QCOMPARE(bar.volumeSlider()->value(), 35);

    // The next file plays at that volume, and the slider keeps showing it.
    const QString clip = scratch("volume.mp4");
    const QByteArray command =
        "ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=160x120:rate=15 -f lavfi -i "
        "sine=frequency=440:sample_rate=44100 -t 5 -c:v libx264 -pix_fmt yuv420p -c:a aac "
        "-shortest '" +
        clip.toUtf8() + "'";
    QCOMPARE(std::system(command.constData()), 0);
    VideoFileSource media;
    media.setPlayMode(1);
    media.addFile(clip.toStdWString().c_str());
    site.activateSource(&media);
    QTRY_VERIFY_WITH_TIMEOUT(frameReady(media), Patience);
    // It reaches the player as soon as the file is open.
    int level = -1;
    // The kept level must reach the player once the file is open.
    QTRY_VERIFY_WITH_TIMEOUT((site.getVolume(&level), level == 35), Patience);
    bar.updateInfo();
    QCOMPARE(bar.volumeSlider()->value(), 35);
    site.deactivateSource(&media);
    media.stop();
    // Puts the volume back so that 35 does not carry into later tests.
    site.setVolume(100);
}

void PlayerBarViewTest::everyControlIsNamedAndTabFollowsReadingOrder() {
    PlayerBarView bar;
    bar.show();
    QVERIFY(QTest::qWaitForWindowActive(&bar));
    const QList<QWidget*> order = {bar.playSlider(), bar.button(PlayerBarView::MuteButton),
                                   bar.volumeSlider(), bar.button(PlayerBarView::MainCameraButton),
                                   bar.button(PlayerBarView::SecondCameraButton)};
    for (QWidget* control : order) {
        // Each control must take focus by Tab and have a tooltip and an accessible name; the time
        // label needs only the name.
        QVERIFY(control->focusPolicy() & Qt::TabFocus);
        QVERIFY(!control->toolTip().isEmpty());
        QVERIFY(!accessibleName(control).isEmpty());
    }
    QVERIFY(!accessibleName(bar.timeLabel()).isEmpty());
    order.first()->setFocus();
    for (int i = 1; i < order.size(); ++i) {
        // Tab is sent to whichever widget holds focus, so each step must move focus to the next
        // control in the listed order.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), order[i]);
    }
    // Space on the focused camera button opens the camera.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // Focus ends on the second camera button, so Space opens the second camera; cleanup closes it.
    QVERIFY(BoxSite::instance().isSecondCameraOpen());
}

QTEST_MAIN(PlayerBarViewTest)
#include "PlayerBarViewTest.moc"
