// The open-camera button over the placeholder in the main preview, on the process-wide pump
// with a test camera of the in-process device provider.
#include <unistd.h>
#include <QMessageBox>
#include <QtTest>
#include <string>

#include "BoxSite.h"
#include "ButtonSkin.h"
#include "FramePump.h"
#include "FullVideoView.h"
#include "TestCameraIndex.h"
#include "TestDevices.h"

namespace {

// A device index no provider offers.
constexpr int kMissingCamera = 4096;

}  // namespace

// Uses the process-wide site and pump; cleanup closes the main camera after each test, so every
// test starts with no camera open.
class OpenCameraButtonTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void opensTheCameraAndComesBackWhenItCloses();
    void privatePumpViewHasNoButton();
    void failingOpenTellsTheUserAndLeavesTheSlotEmpty_data();
    void failingOpenTellsTheUserAndLeavesTheSlotEmpty();

private:
    int camera_ = -1;
};

// The suffix variable is set here, before the device provider is registered. The camera's name
// carries the process id so that cameraIndexOf finds this run's camera.
void OpenCameraButtonTest::initTestCase() {
    qputenv("TERNBOX_VCAM_SUFFIX", "_opencamera" + QByteArray::number(getpid()));
    QVERIFY(TestDevices::Register());
    TestCamera camera;
    camera.name = "Open Button " + std::to_string(getpid());
    camera.caps = "video/x-raw,format=BGR,width=640,height=480,framerate=30/1";
    QVERIFY(TestDevices::AddCamera(camera));
    camera_ = cameraIndexOf(camera.name);
    QVERIFY(camera_ >= 0);
}

void OpenCameraButtonTest::cleanup() {
    BoxSite::instance().closeMainCamera();
}

// The format is set before the view is made, so a click on the button opens the test camera.
void OpenCameraButtonTest::opensTheCameraAndComesBackWhenItCloses() {
    BoxSite& site = BoxSite::instance();
    site.setCameraFormat(camera_, 640, 480, false);
    FullVideoView view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    ButtonSkin* button = view.openCameraButton();
    QVERIFY(button);
    QVERIFY(view.isSnapshotMode());
    QVERIFY(button->isVisible());
    QCOMPARE(button->imageName(), QStringLiteral("video_play/btn_open_camera1.png"));
    QVERIFY(button->hasImage());
    // Centred within one pixel, which allows for rounding when the widths differ in parity.
    QVERIFY(qAbs(button->geometry().center().x() - view.rect().center().x()) <= 1);
    // Below the placeholder's headline in the middle, within the picture.
    QVERIFY(button->geometry().top() > view.height() / 2);
    QVERIFY(view.rect().contains(button->geometry()));

    // The checks follow the click without any wait, so opening the camera and hiding the button
    // must already be done when the click returns.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(site.isMainCameraOpen());
    QVERIFY(FramePump::instance().isActiveSourceRunning());
    QVERIFY(!view.isSnapshotMode());
    QVERIFY(!button->isVisible());
    QVERIFY(!view.findChild<QMessageBox*>());

    // Closing through the site, not through the view, must still bring back the placeholder and
    // the button.
    site.closeMainCamera();
    QVERIFY(view.isSnapshotMode());
    QVERIFY(button->isVisible());
}

// A view on its own pump gets no button at all. The pump is stopped only after the view is gone.
void OpenCameraButtonTest::privatePumpViewHasNoButton() {
    FramePump pump(30, false);
    {
        FullVideoView view(pump);
        QVERIFY(!view.openCameraButton());
        QVERIFY(view.isSnapshotMode());
        QVERIFY(view.findChildren<ButtonSkin*>().isEmpty());
    }
    pump.stop();
}

void OpenCameraButtonTest::failingOpenTellsTheUserAndLeavesTheSlotEmpty_data() {
    QTest::addColumn<bool>("settingsFirst");
    QTest::newRow("no such camera") << false;
    // The settings dialog leaves a source made for the missing camera in the slot.
    QTest::newRow("after its settings were asked for") << true;
}

// Index 4096 is set as the main camera's format. In the second row the settings call must first
// leave a source in the slot, so the test also shows that a failed open clears it.
void OpenCameraButtonTest::failingOpenTellsTheUserAndLeavesTheSlotEmpty() {
    QFETCH(bool, settingsFirst);
    BoxSite& site = BoxSite::instance();
    site.setCameraFormat(kMissingCamera, 640, 480, false);
    if (settingsFirst) {
        site.showCameraProperty(kMissingCamera);
        QVERIFY(site.cameraSlot(false).source);
    }
    FullVideoView view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QTest::mouseClick(view.openCameraButton(), Qt::LeftButton);
    // The message box is looked for as a child of the view and must already be visible when the
    // click returns.
    auto* message = view.findChild<QMessageBox*>();
    QVERIFY(message);
    QVERIFY(message->isVisible());
    // It names the cause and what to do.
    QVERIFY2(message->text().startsWith(QStringLiteral("打开摄像头失败：所选的摄像头已不存在")),
             qPrintable(message->text()));
    QVERIFY(message->text().contains(QStringLiteral("重新选择")));
    // A failed open leaves no source in the slot or the pump, and the placeholder and the button
    // stay.
    QVERIFY(!site.cameraSlot(false).source);
    QVERIFY(FramePump::instance().sources().empty());
    QVERIFY(view.isSnapshotMode());
    QVERIFY(view.openCameraButton()->isVisible());

    message->button(QMessageBox::Ok)->click();
    // Retried, since the box may be removed only after pending events run.
    QTRY_VERIFY(!view.findChild<QMessageBox*>());
}

QTEST_MAIN(OpenCameraButtonTest)
#include "OpenCameraButtonTest.moc"
