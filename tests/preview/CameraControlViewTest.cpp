// The camera page on test cameras of the in-process device provider: its lists follow the
// cameras' formats and their coming and going, its choices reach the controller by the capture
// index and come back after a restart, and a failing camera is closed and named to the user.
#include <unistd.h>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <string>

#include "BoxSite.h"
#include "ButtonSkin.h"
#include "CamStreatchEffect.h"
#include "CameraControlView.h"
#include "CameraSource.h"
#include "FramePump.h"
#include "SettingsStore.h"
#include "TestCameraIndex.h"
#include "TestDevices.h"
#include "VideoEffectSmallVideo.h"

namespace {

// Timeout used by the QTRY waits on hotplug, unplug and error messages, which arrive
// asynchronously.
constexpr int Patience = 20000;
// A single BGR 640x480 format, for cameras whose formats the test does not care about.
const char* const kBgr640 = "video/x-raw,format=BGR,width=640,height=480,framerate=30/1";

// Item texts in row order, so whole lists can be compared with QCOMPARE.
QStringList itemsOf(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

// The band height the stretch has at |strength|, from an effect made for comparison.
int bandAt(int strength) {
    // The expectations follow the effect's own band formula, so no test hard-codes a height.
    return CamStreatchEffect(strength).band().height;
}

// Returns the first visible message box among the page's children, or null if none is shown. Boxes
// already closed but not yet deleted are skipped.
QMessageBox* shownMessage(QWidget* page) {
    for (QMessageBox* box : page->findChildren<QMessageBox*>())
        if (box->isVisible())
            return box;
    return nullptr;
}

// On the box itself, as a user aims: the widget spans the whole column.
void clickCheck(QCheckBox* check) {
    // Clicks 8 pixels in from the left edge at half the height.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
}

void closeMessages(QWidget* page) {
    // Ends every message box with Ok and waits until none is visible. This keeps a modal box from
    // blocking later steps and leaves shownMessage() free to find only new ones.
    for (QMessageBox* box : page->findChildren<QMessageBox*>())
        box->done(QMessageBox::Ok);
    QTRY_VERIFY(!shownMessage(page));
}

}  // namespace

// Each test adds its own tagged cameras through addCamera(). cleanup() closes both slots, unplugs
// every added camera and empties the page's stored settings, so no choice carries over between
// tests.
class CameraControlViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void sizeListFollowsTheFormats_data();
    void sizeListFollowsTheFormats();
    void kindLabelsComeFromTheFormats();
    void virtualCamerasAreNeverListedAndItemsCarryTheCaptureIndex();
    void listsFollowCamerasComingAndGoing();
    void faceStepButtonsStopAtTheEnds_data();
    void faceStepButtonsStopAtTheEnds();
    void restartRestoresCamerasSizesAndFace();
    void badSettingsLeaveTheDefaults_data();
    void badSettingsLeaveTheDefaults();
    void refusingCameraTellsTheUserAndLeavesTheSlotEmpty();
    void busyCameraSaysAnotherProgramHoldsIt();
    void unpluggedOpenCameraIsClosedAndNamed_data();
    void unpluggedOpenCameraIsClosedAndNamed();
    void everyControlIsNamedAndTabFollowsReadingOrder();
    void keyboardChoosesACamera();
    void pipeWireCameraFollowsItsCheckBoxAcrossARestart();
    void fitsTheControlPanel();

private:
    // refuse and exclusive are copied into the test camera's refuseFormats and exclusive fields.
    std::string addCamera(const std::string& label, const std::string& caps, bool refuse = false,
                          bool exclusive = false);
    // Shows a fresh page and lets it load its settings. Returns null if the window never became
    // exposed.
    std::unique_ptr<CameraControlView> loadedPage();

    std::string tag_;
    // Names that cleanup() unplugs. A test that unplugs a camera itself must remove the name here.
    std::vector<std::string> added_;
    // Serves as XDG_CONFIG_HOME for this run, so stored page choices never touch the user's real
    // settings.
    QTemporaryDir config_;
};

void CameraControlViewTest::initTestCase() {
    QVERIFY(config_.isValid());
    // The page keeps its choices in the user's settings: this run has its own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    qputenv("TERNBOX_VCAM_SUFFIX", "_camerapage" + QByteArray::number(getpid()));
    QVERIFY(TestDevices::Register());
    // The process-id tag appended to every camera name this run adds.
    tag_ = std::to_string(getpid());
}

void CameraControlViewTest::cleanup() {
    BoxSite& site = BoxSite::instance();
    site.setFaceEffect(false, 0);
    if (site.isSecondCameraOpen())
        site.toggleSecondCamera();
    site.closeMainCamera();
    // Unplugging happens after both slots are closed, so no open source loses its device.
    for (const std::string& name : added_)
        TestDevices::Unplug(name);
    added_.clear();
    // Saving an empty map under the page's section clears stored choices, so the next page starts
    // from defaults.
    SettingsStore::instance().saveMap(CameraControlView::SettingsSection, {});
    QVERIFY(FramePump::instance().sources().empty());
}

std::string CameraControlViewTest::addCamera(const std::string& label, const std::string& caps,
                                             bool refuse, bool exclusive) {
    TestCamera camera;
    // The tag keeps names unique to this process. An empty return means the provider refused the
    // camera and it was not recorded.
    camera.name = label + " " + tag_;
    camera.caps = caps;
    camera.refuseFormats = refuse;
    camera.exclusive = exclusive;
    if (!TestDevices::AddCamera(camera))
        return {};
    added_.push_back(camera.name);
    return camera.name;
}

std::unique_ptr<CameraControlView> CameraControlViewTest::loadedPage() {
    auto page = std::make_unique<CameraControlView>();
    page->show();
    // The settings are read on the first turn of the event loop.
    if (!QTest::qWaitForWindowExposed(page.get()))
        return nullptr;
    // Callers must check for null before using the page.
    QCoreApplication::processEvents();
    return page;
}

// Rows give a camera's formats, the expected size list and the preselected size. 1280x720 and
// 1920x1080 are not listed; a size seen again in another format or rate is listed once; and a list
// with no fixed size left falls back to 640 X 480 alone.
void CameraControlViewTest::sizeListFollowsTheFormats_data() {
    QTest::addColumn<QString>("caps");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("640 then 320")
        << QStringLiteral(
               "video/x-raw,format=BGR,width=640,height=480,framerate=30/1; "
               "video/x-raw,format=BGR,width=320,height=240,framerate=30/1")
        << QStringList{"640 X 480", "320 X 240"} << "640 X 480";
    QTest::newRow("only 1280x720")
        << QStringLiteral("video/x-raw,format=BGR,width=1280,height=720,framerate=30/1")
        << QStringList{"640 X 480"} << "640 X 480";
    // Traced: 320 (YUY2), then 480 (BGR), then 1920 (not listed), then 320 again (a repeat at
    // 15/1), then 640 (jpeg), then 480 again (a repeat). The result is 320, 480, 640.
    QTest::newRow("each size once, in the device's order")
        << QStringLiteral(
               "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1; "
               "video/x-raw,format=BGR,width=480,height=360,framerate=30/1; "
               "image/jpeg,width=1920,height=1080,framerate=30/1; "
               "video/x-raw,format=BGR,width=320,height=240,framerate=15/1; "
               "image/jpeg,width=640,height=480,framerate=30/1; "
               "video/x-raw,format=YUY2,width=480,height=360,framerate=30/1")
        << QStringList{"320 X 240", "480 X 360", "640 X 480"} << "640 X 480";
    QTest::newRow("without 640x480 the first is chosen")
        << QStringLiteral(
               "video/x-raw,format=BGR,width=480,height=360,framerate=30/1; "
               "video/x-raw,format=BGR,width=320,height=240,framerate=30/1")
        << QStringList{"480 X 360", "320 X 240"} << "480 X 360";
    // A width and height given as ranges name no fixed size, so this camera falls back to 640 X
    // 480 alone.
    QTest::newRow("sizes as ranges are no sizes")
        << QStringLiteral("video/x-raw,format=YUY2,width=[160,1920],height=[120,1080]")
        << QStringList{"640 X 480"} << "640 X 480";
}

void CameraControlViewTest::sizeListFollowsTheFormats() {
    QFETCH(QString, caps);
    QFETCH(QStringList, items);
    QFETCH(QString, chosen);
    const std::string name = addCamera("Sizes", caps.toStdString());
    QVERIFY(!name.empty());
    auto page = loadedPage();
    QVERIFY(page);
    // Both slots are checked on the same page, since each slot has its own device and size lists.
    for (bool second : {false, true}) {
        QComboBox* devices = page->deviceList(second);
        const int row = devices->findText(QString::fromStdString(name));
        QVERIFY(row >= 0);
        devices->setCurrentIndex(row);
        QCOMPARE(itemsOf(page->sizeList(second)), items);
        QCOMPARE(page->sizeList(second)->currentText(), chosen);
        // The chosen camera and size reach the controller by the camera's capture index.
        const BoxSite::CameraSlot& slot = BoxSite::instance().cameraSlot(second);
        QCOMPARE(slot.deviceIndex, cameraIndexOf(name));
        QCOMPARE(QStringLiteral("%1 X %2").arg(slot.width).arg(slot.height), chosen);
    }
}

void CameraControlViewTest::kindLabelsComeFromTheFormats() {
    const std::string name =
        addCamera("Kinds",
                  "video/x-raw,format=BGR,width=640,height=480; video/x-raw,format=BGRx,width=320,"
                  "height=240; video/x-raw,format=YUY2,width=640,height=480; image/jpeg,width=1280,"
                  "height=720; video/x-raw,format={ RGB16, NV12 },width=480,height=360");
    QVERIFY(!name.empty());
    // The catalogue is indexed by capture index, so the looked-up index selects this camera's
    // entry.
    const QList<CameraDeviceInfo> cameras = CameraCatalogue::enumerateCameras();
    const int index = cameraIndexOf(name);
    QVERIFY(index >= 0 && index < cameras.size());
    const CameraDeviceInfo& camera = cameras[index];
    QCOMPARE(camera.name, QString::fromStdString(name));
    QStringList seen;
    for (const CameraFormatInfo& format : camera.formats)
        seen << QStringLiteral("%1 %2x%3").arg(format.kind).arg(format.width).arg(format.height);
    // BGR and BGRx read as RGB; YUY2 and jpeg read as YUV. The list { RGB16, NV12 } becomes one
    // entry per format, RGB then YUV, in the device's order.
    QCOMPARE(seen, (QStringList{"RGB 640x480", "RGB 320x240", "YUV 640x480", "YUV 1280x720",
                                "RGB 480x360", "YUV 480x360"}));
}

void CameraControlViewTest::virtualCamerasAreNeverListedAndItemsCarryTheCaptureIndex() {
    // Both names contain "virtual" in different letter cases, and the page must hide both.
    const std::string hidden[] = {addCamera("Some Virtual Cam", kBgr640),
                                  addCamera("VIRTUAL studio", kBgr640)};
    // The program's own output is named exactly so; a camera merely starting with it is real.
    TestCamera own{"TernBox", kBgr640};
    // Added directly rather than through addCamera(), because the tag would change the exact name
    // being tested. Its name is pushed to added_ by hand so cleanup() still unplugs it.
    QVERIFY(TestDevices::AddCamera(own));
    added_.push_back(own.name);
    const std::string real = addCamera("TernBox Plain", kBgr640);
    QVERIFY(!real.empty());

    auto page = loadedPage();
    QVERIFY(page);
    for (bool second : {false, true}) {
        const QStringList items = itemsOf(page->deviceList(second));
        QVERIFY(items.contains(QString::fromStdString(real)));
        for (const std::string& name : hidden)
            QVERIFY2(!items.contains(QString::fromStdString(name)), name.c_str());
        QVERIFY(!items.contains(QStringLiteral("TernBox")));
        // Hidden cameras are left out of the catalogue exactly as the capture library leaves
        // them out of its count, so every position names the same camera in both.
        for (const std::string& name : {hidden[0], hidden[1], own.name})
            QCOMPARE(cameraIndexOf(name), -1);
        // Every catalogue position i must map back to capture index i.
        for (int i = 0; i < page->catalogue().size(); ++i)
            QCOMPARE(cameraIndexOf(page->catalogue()[i].name.toStdString()), i);
        QComboBox* devices = page->deviceList(second);
        devices->setCurrentIndex(devices->findText(QString::fromStdString(real)));
        // Choosing the real camera passes its capture index both to the page's choice and to the
        // controller's slot.
        QCOMPARE(page->chosenDevice(second), cameraIndexOf(real));
        QCOMPARE(BoxSite::instance().cameraSlot(second).deviceIndex, cameraIndexOf(real));
    }
}

void CameraControlViewTest::listsFollowCamerasComingAndGoing() {
    const std::string first = addCamera("Hotplug First", kBgr640);
    const std::string chosen = addCamera("Hotplug Chosen",
                                         "video/x-raw,format=BGR,width=640,height=480; "
                                         "video/x-raw,format=BGR,width=320,height=240");
    auto page = loadedPage();
    QVERIFY(page);
    QComboBox* devices = page->deviceList(false);
    devices->setCurrentIndex(devices->findText(QString::fromStdString(chosen)));
    // Row 1 is 320 X 240, the second size in the device's own order.
    page->sizeList(false)->setCurrentIndex(1);
    QCOMPARE(BoxSite::instance().cameraSlot(false).width, 320);

    const std::string late = addCamera("Hotplug Late", kBgr640);
    // The late camera appears in both lists on the same page, which is never rebuilt.
    for (bool second : {false, true})
        QTRY_VERIFY_WITH_TIMEOUT(
            itemsOf(page->deviceList(second)).contains(QString::fromStdString(late)), Patience);

    // Unplugging the first camera shifts the capture index of the cameras after it.
    QVERIFY(TestDevices::Unplug(first));
    for (bool second : {false, true})
        QTRY_VERIFY_WITH_TIMEOUT(
            !itemsOf(page->deviceList(second)).contains(QString::fromStdString(first)), Patience);
    // The chosen camera and size stay chosen, under the camera's new capture index.
    QCOMPARE(devices->currentText(), QString::fromStdString(chosen));
    QCOMPARE(page->sizeList(false)->currentText(), QStringLiteral("320 X 240"));
    QCOMPARE(page->chosenDevice(false), cameraIndexOf(chosen));
    QCOMPARE(BoxSite::instance().cameraSlot(false).deviceIndex, cameraIndexOf(chosen));
    // The page has finished refilling its lists after the change.
    QVERIFY(!page->isFilling());
}

// Rows give the starting strength, which button is pressed, the expected slider value afterwards,
// and whether a new strength reached the controller. At 100 up and at 0 down, nothing changes and
// nothing is sent.
void CameraControlViewTest::faceStepButtonsStopAtTheEnds_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("increase");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("applied");
    QTest::newRow("increase at 100") << 100 << true << 100 << false;
    QTest::newRow("decrease at 0") << 0 << false << 0 << false;
    QTest::newRow("increase at 0") << 0 << true << 1 << true;
    QTest::newRow("decrease at 100") << 100 << false << 99 << true;
}

void CameraControlViewTest::faceStepButtonsStopAtTheEnds() {
    QFETCH(int, start);
    QFETCH(bool, increase);
    QFETCH(int, after);
    QFETCH(bool, applied);
    auto page = loadedPage();
    QVERIFY(page);
    BoxSite& site = BoxSite::instance();
    // The slider is set before ticking the box, so the effect is switched on at that strength.
    page->faceSlider()->setValue(start);
    clickCheck(page->faceCheck());
    QVERIFY(page->faceCheck()->isChecked());
    QVERIFY(site.faceEffect());
    QCOMPARE(site.faceEffect()->band().height, bandAt(start));

    // Another strength set behind the page's back shows whether the button applied one.
    site.setFaceEffect(true, 50);
    QTest::mouseClick(increase ? page->faceIncreaseButton() : page->faceDecreaseButton(),
                      Qt::LeftButton);
    QCOMPARE(page->faceSlider()->value(), after);
    // Example: starting at 0 and pressing increase moves the slider to 1, and the band becomes
    // bandAt(1). Starting at 100 and pressing increase keeps the slider at 100, and the band stays
    // at bandAt(50).
    QCOMPARE(site.faceEffect()->band().height, applied ? bandAt(after) : bandAt(50));
}

void CameraControlViewTest::restartRestoresCamerasSizesAndFace() {
    const std::string main = addCamera("Restore Main",
                                       "video/x-raw,format=BGR,width=640,"
                                       "height=480; video/x-raw,format=BGR,"
                                       "width=320,height=240");
    const std::string second = addCamera("Restore Second",
                                         "video/x-raw,format=BGR,width=640,"
                                         "height=480; video/x-raw,format=BGR,"
                                         "width=480,height=360");
    BoxSite& site = BoxSite::instance();
    {
        auto page = loadedPage();
        QVERIFY(page);
        QComboBox* mainList = page->deviceList(false);
        QComboBox* secondList = page->deviceList(true);
        mainList->setCurrentIndex(mainList->findText(QString::fromStdString(main)));
        page->sizeList(false)->setCurrentIndex(page->sizeList(false)->findText("320 X 240"));
        secondList->setCurrentIndex(secondList->findText(QString::fromStdString(second)));
        page->sizeList(true)->setCurrentIndex(page->sizeList(true)->findText("480 X 360"));
        page->faceSlider()->setValue(37);
        clickCheck(page->faceCheck());
    }
    // As after a restart: the controller starts from its defaults.
    site.setFaceEffect(false, 0);
    site.setCameraFormat(0, 640, 480, false);
    site.setCameraFormat(0, 640, 480, true);

    auto page = loadedPage();
    QVERIFY(page);
    QCOMPARE(page->deviceList(false)->currentText(), QString::fromStdString(main));
    QCOMPARE(page->sizeList(false)->currentText(), QStringLiteral("320 X 240"));
    QCOMPARE(page->deviceList(true)->currentText(), QString::fromStdString(second));
    QCOMPARE(page->sizeList(true)->currentText(), QStringLiteral("480 X 360"));
    QVERIFY(page->faceCheck()->isChecked());
    QCOMPARE(page->faceSlider()->value(), 37);

    // Restoring updates the controller as well as the lists: each slot again holds its camera's
    // current capture index and its chosen size.
    const BoxSite::CameraSlot& mainSlot = site.cameraSlot(false);
    QCOMPARE(mainSlot.deviceIndex, cameraIndexOf(main));
    QCOMPARE(QSize(mainSlot.width, mainSlot.height), QSize(320, 240));
    const BoxSite::CameraSlot& secondSlot = site.cameraSlot(true);
    QCOMPARE(secondSlot.deviceIndex, cameraIndexOf(second));
    QCOMPARE(QSize(secondSlot.width, secondSlot.height), QSize(480, 360));
    QVERIFY(site.faceEffect());
    QCOMPARE(site.faceEffect()->band().height, bandAt(37));
}

// Each row stores a camera index, a size index and a strength. Each row has at least one value out
// of range, negative or not a number, such as strength 101 or 250, camera 999 or size 5.
void CameraControlViewTest::badSettingsLeaveTheDefaults_data() {
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("face");
    QTest::newRow("camera index past the list") << "999"
                                                << "0"
                                                << "250";
    QTest::newRow("negative indices") << "-1"
                                      << "-7"
                                      << "-3";
    QTest::newRow("no numbers") << "abc"
                                << "1x"
                                << "many";
    QTest::newRow("size index past the list") << "0"
                                              << "5"
                                              << "101";
}

void CameraControlViewTest::badSettingsLeaveTheDefaults() {
    QFETCH(QString, camera);
    QFETCH(QString, size);
    QFETCH(QString, face);
    QVERIFY(!addCamera("Defaults", kBgr640).empty());
    // The keys are the stored names for both cameras, both sizes and the face option. faceopen is
    // always "1", so only the strength is bad.
    SettingsStore::instance().saveMap(CameraControlView::SettingsSection, {{"cam1", camera},
                                                                           {"cam2", camera},
                                                                           {"camsize1", size},
                                                                           {"camsize2", size},
                                                                           {"faceopen", "1"},
                                                                           {"facevalue", face}});
    auto page = loadedPage();
    QVERIFY(page);
    for (bool second : {false, true}) {
        // A stored "0" is a valid index, so in that row the selected row is not checked.
        if (camera != QStringLiteral("0"))
            QCOMPARE(page->deviceList(second)->currentIndex(), 0);
        QCOMPARE(page->sizeList(second)->currentText(), QStringLiteral("640 X 480"));
    }
    // A bad strength falls back to 0, but the face box is still ticked from faceopen.
    QCOMPARE(page->faceSlider()->value(), 0);
    QVERIFY(page->faceCheck()->isChecked());
}

void CameraControlViewTest::refusingCameraTellsTheUserAndLeavesTheSlotEmpty() {
    // This camera refuses every format, so opening it fails when the format is set.
    const std::string refusing = addCamera("Refusing", kBgr640, true);
    const std::string good = addCamera("Good", kBgr640);
    auto page = loadedPage();
    QVERIFY(page);
    QComboBox* devices = page->deviceList(false);
    devices->setCurrentIndex(devices->findText(QString::fromStdString(refusing)));
    BoxSite& site = BoxSite::instance();
    // The open is started from the controller. The page learns of the failure and shows its
    // message asynchronously, hence the QTRY wait.
    site.toggleMainCamera();

    QTRY_VERIFY_WITH_TIMEOUT(shownMessage(page.get()), Patience);
    // The cause as far as it is known, the camera by its name, and what the user can do.
    const QString told = shownMessage(page.get())->text();
    QVERIFY2(told.startsWith(QStringLiteral("打开摄像头失败：")), qPrintable(told));
    QVERIFY2(told.contains(QString::fromStdString(refusing)), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("画面大小")), qPrintable(told));
    // The refusal is told apart from a busy camera, with the remedy for it alone.
    QVERIFY2(told.contains(QStringLiteral("不接受所选的画面大小或格式")), qPrintable(told));
    QVERIFY2(!told.contains(QStringLiteral("其他程序")), qPrintable(told));
    // After the failure, the slot is empty, the main camera is closed and the pump has no sources.
    QVERIFY(!site.cameraSlot(false).source);
    QVERIFY(!site.isMainCameraOpen());
    QVERIFY(FramePump::instance().sources().empty());
    closeMessages(page.get());

    // The lists stay usable: another camera is chosen and opens.
    devices->setCurrentIndex(devices->findText(QString::fromStdString(good)));
    QCOMPARE(site.cameraSlot(false).deviceIndex, cameraIndexOf(good));
    QVERIFY(site.openMainCamera());
    QVERIFY(site.isMainCameraOpen());
}

void CameraControlViewTest::busyCameraSaysAnotherProgramHoldsIt() {
    // An exclusive camera allows only one user at a time.
    const std::string busy = addCamera("Busy", kBgr640, false, true);
    auto page = loadedPage();
    QVERIFY(page);
    // Another user of the camera streams from it first.
    CameraSource elsewhere(cameraIndexOf(busy), 640, 480);
    QCOMPARE(elsewhere.start(), 0);
    QComboBox* devices = page->deviceList(false);
    devices->setCurrentIndex(devices->findText(QString::fromStdString(busy)));
    BoxSite& site = BoxSite::instance();
    site.toggleMainCamera();

    QTRY_VERIFY_WITH_TIMEOUT(shownMessage(page.get()), Patience);
    const QString told = shownMessage(page.get())->text();
    QVERIFY2(told.startsWith(QStringLiteral("打开摄像头失败：")), qPrintable(told));
    QVERIFY2(told.contains(QString::fromStdString(busy)), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("正被其他程序使用")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("请关闭正在使用这个摄像头的程序")), qPrintable(told));
    // A busy camera must not be reported with the size wording, so the two causes stay apart.
    QVERIFY2(!told.contains(QStringLiteral("画面大小")), qPrintable(told));
    QVERIFY(!site.isMainCameraOpen());
    QVERIFY2(elsewhere.isRunning(), "the other user keeps the camera");
    closeMessages(page.get());

    // Once the other user lets it go, the same camera opens.
    elsewhere.stop();
    // Waiting for hasDelivered() proves frames really arrive, not only that the open call
    // succeeded.
    QVERIFY(site.openMainCamera());
    QTRY_VERIFY_WITH_TIMEOUT(
        site.isMainCameraOpen() && site.cameraSlot(false).source->hasDelivered(), Patience);
}

void CameraControlViewTest::unpluggedOpenCameraIsClosedAndNamed_data() {
    QTest::addColumn<bool>("second");
    QTest::newRow("main camera") << false;
    QTest::newRow("second camera") << true;
}

void CameraControlViewTest::unpluggedOpenCameraIsClosedAndNamed() {
    QFETCH(bool, second);
    const std::string name = addCamera(second ? "Pulled Second" : "Pulled Main", kBgr640);
    auto page = loadedPage();
    QVERIFY(page);
    QComboBox* devices = page->deviceList(second);
    devices->setCurrentIndex(devices->findText(QString::fromStdString(name)));
    BoxSite& site = BoxSite::instance();
    if (second)
        site.toggleSecondCamera();
    else
        QVERIFY(site.openMainCamera());
    // The raw pointer is used only before the unplug. Afterwards, only the slot itself is checked.
    CameraSource* camera = site.cameraSlot(second).source.get();
    QVERIFY(camera);
    QTRY_VERIFY_WITH_TIMEOUT(camera->hasDelivered(), Patience);

    QVERIFY(TestDevices::Unplug(name));
    // The camera is already unplugged, so its name is removed here to stop cleanup() from
    // unplugging it again.
    added_.erase(std::find(added_.begin(), added_.end(), name));
    QTRY_VERIFY_WITH_TIMEOUT(!site.cameraSlot(second).source, Patience);
    QVERIFY(FramePump::instance().sources().empty());
    // For either slot, no small picture is left once the camera is gone.
    QVERIFY(!site.smallVideoEffect());
    QTRY_VERIFY_WITH_TIMEOUT(shownMessage(page.get()), Patience);
    QVERIFY2(shownMessage(page.get())->text().contains(QString::fromStdString(name)),
             qPrintable(shownMessage(page.get())->text()));
    // The unplugged camera also leaves the device list.
    QTRY_VERIFY_WITH_TIMEOUT(!itemsOf(devices).contains(QString::fromStdString(name)), Patience);
    closeMessages(page.get());
}

void CameraControlViewTest::everyControlIsNamedAndTabFollowsReadingOrder() {
    QVERIFY(!addCamera("Named", kBgr640).empty());
    auto page = loadedPage();
    QVERIFY(page);
    // An active window is needed for setFocus() and the Tab key presses below to move focus.
    QVERIFY(QTest::qWaitForWindowActive(page.get()));
    // Reading order: main camera row, second camera row, the face controls from left to right,
    // then the PipeWire box.
    const QList<QWidget*> order = {
        page->deviceList(false),    page->sizeList(false),      page->propertyButton(false),
        page->deviceList(true),     page->sizeList(true),       page->propertyButton(true),
        page->faceCheck(),          page->faceDecreaseButton(), page->faceSlider(),
        page->faceIncreaseButton(), page->pipeWireCheck()};
    for (QWidget* control : order) {
        QVERIFY(control->focusPolicy() & Qt::TabFocus);
        QVERIFY(!control->toolTip().isEmpty());
        QVERIFY(!control->accessibleName().isEmpty());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible);
        // A combo box reads out its current item. It must therefore have exactly one Label
        // relation, and that label's text ends with the full-width colon.
        if (qobject_cast<QComboBox*>(control)) {
            // A list reads out its current item; its label names it, as the bridge relates them.
            const auto labels = accessible->relations(QAccessible::Label);
            QCOMPARE(labels.size(), 1);
            QVERIFY(labels.first().first->text(QAccessible::Name).endsWith(QStringLiteral("：")));
        } else {
            QCOMPARE(accessible->text(QAccessible::Name), control->accessibleName());
        }
    }
    order.first()->setFocus();
    // Starting from the first control, each Tab press must land on the next control in the list.
    for (int i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), order[i]);
    }
}

void CameraControlViewTest::pipeWireCameraFollowsItsCheckBoxAcrossARestart() {
    BoxSite& site = BoxSite::instance();
    // The starting state is read rather than assumed, and the test works from either state.
    const bool before = site.isPipeWireCameraOn();
    {
        auto page = loadedPage();
        QVERIFY(page);
        QCOMPARE(page->pipeWireCheck()->isChecked(), before);
        // Taken before the click, so the change in output count can be checked.
        const int outputsBefore = int(FramePump::instance().outputs().size());
        clickCheck(page->pipeWireCheck());
        QCOMPARE(page->pipeWireCheck()->isChecked(), !before);
        QCOMPARE(site.isPipeWireCameraOn(), !before);
        // The node is one of the pump's outputs: it comes and goes with the box.
        QCOMPARE(int(FramePump::instance().outputs().size()), outputsBefore + (before ? -1 : 1));
    }
    // A page made later shows the stored choice.
    {
        auto page = loadedPage();
        QVERIFY(page);
        QCOMPARE(page->pipeWireCheck()->isChecked(), !before);
        // The second click puts the controller back to its starting state.
        clickCheck(page->pipeWireCheck());
    }
    QCOMPARE(site.isPipeWireCameraOn(), before);
}

void CameraControlViewTest::keyboardChoosesACamera() {
    const std::string first = addCamera("Keys First", kBgr640);
    const std::string next = addCamera("Keys Next", kBgr640);
    auto page = loadedPage();
    QVERIFY(page);
    QVERIFY(QTest::qWaitForWindowActive(page.get()));
    QComboBox* devices = page->deviceList(false);
    devices->setCurrentIndex(devices->findText(QString::fromStdString(first)));
    devices->setFocus();
    const int row = devices->currentIndex();
    // Down is pressed unless the chosen camera is on the last row, in which case Up is pressed.
    // Either way the selection changes.
    QTest::keyClick(devices, row + 1 < devices->count() ? Qt::Key_Down : Qt::Key_Up);
    QVERIFY(devices->currentIndex() != row);
    // A keyboard choice reaches the controller just as a click does.
    QCOMPARE(BoxSite::instance().cameraSlot(false).deviceIndex, page->chosenDevice(false));

    // The face option by the keyboard: space switches it, the arrows set the strength.
    page->faceCheck()->setFocus();
    QTest::keyClick(page->faceCheck(), Qt::Key_Space);
    QVERIFY(page->faceCheck()->isChecked());
    page->faceSlider()->setFocus();
    // End moves the slider to its maximum, 100, and the controller's band must match that
    // strength.
    QTest::keyClick(page->faceSlider(), Qt::Key_End);
    QCOMPARE(page->faceSlider()->value(), 100);
    QCOMPARE(BoxSite::instance().faceEffect()->band().height, bandAt(100));
}

void CameraControlViewTest::fitsTheControlPanel() {
    // A camera name too long for the list, to check that it does not widen the page past the
    // limit.
    QVERIFY(!addCamera("A camera with a long name that does not fit", kBgr640).empty());
    auto page = loadedPage();
    QVERIFY(page);
    // The main window leaves the pages 314 pixels beside the preview.
    QVERIFY2(page->minimumSizeHint().width() <= 314,
             qPrintable(QString::number(page->minimumSizeHint().width())));
}

QTEST_MAIN(CameraControlViewTest)
#include "CameraControlViewTest.moc"
