// The camera page when the virtual-camera channel cannot publish: the channel's picture object
// was made first, open to other users, so the channel refuses it; the page tells the user why,
// naming the object, once a run, and keeps saying it on its own line.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "CameraControlView.h"
#include "CameraPublishNotice.h"
#include "TestDevices.h"
#include "VCamChannel.h"
#include "VCamNames.h"

namespace {

QMessageBox* shownMessage(QWidget* page) {
    for (QMessageBox* box : page->findChildren<QMessageBox*>())
        if (box->isVisible())
            return box;
    return nullptr;
}

}  // namespace

class CameraPublishNoticeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageSaysOnceWhyTheCameraCannotPublish();
    void noticeNamesTheCause_data();
    void noticeNamesTheCause();

private:
    // Becomes XDG_CONFIG_HOME in initTestCase, so whatever the page writes under the config home
    // lands in a directory that is removed along with the test object.
    QTemporaryDir config_;
};

void CameraPublishNoticeTest::initTestCase() {
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    // The suffix carries the process id, so two runs at once set different values. It is set
    // before any name is taken from VCamNames below.
    qputenv("TERNBOX_VCAM_SUFFIX", "_publishnotice" + QByteArray::number(getpid()));
    QVERIFY(TestDevices::Register());

    // Before the page makes the channel: the picture's name taken with rights for everyone.
    const int fd = ::shm_open(VCamNames::picture().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    // O_EXCL makes shm_open fail if the name already exists, so the test never takes over an
    // object it did not create; errno text explains the failure.
    QVERIFY2(fd >= 0, std::strerror(errno));
    // fchmod sets the mode exactly after creation, since the 0600 given to shm_open is still
    // masked by the umask; 0644 gives other users read access, which the expected text names.
    QCOMPARE(::fchmod(fd, 0644), 0);
    // Gives the object a nonzero size, so it is a real, sized object rather than an empty name.
    QCOMPARE(::ftruncate(fd, 4096), 0);
    ::close(fd);
}

// Removes both names; shm_unlink on a name that was never made just fails, and the result is
// ignored.
void CameraPublishNoticeTest::cleanupTestCase() {
    ::shm_unlink(VCamNames::picture().c_str());
    ::shm_unlink(VCamNames::mutex().c_str());
}

void CameraPublishNoticeTest::pageSaysOnceWhyTheCameraCannotPublish() {
    // Built from the same picture name and the 0644 mode set in initTestCase, so a change to
    // either must change this text too.
    const QString expected =
        QStringLiteral(
            "虚拟摄像头无法发布画面：共享内存“%1”对其他用户开放（权限 0644），已拒绝使用。")
            .arg(QString::fromStdString(VCamNames::picture()));
    auto page = std::make_unique<CameraControlView>();
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));

    // Retries for up to 5000 ms while running the event loop, since the box can appear after
    // show() returns.
    QTRY_VERIFY_WITH_TIMEOUT(shownMessage(page.get()), 5000);
    QMessageBox* box = shownMessage(page.get());
    QCOMPARE(box->text(), expected);
    QCOMPARE(box->windowTitle(), QStringLiteral("错误"));
    QVERIFY(page->publishNotice()->isVisible());
    QCOMPARE(page->publishNotice()->text(), expected);
    // Closes the box as if Ok were pressed; the next line waits until it is hidden.
    box->done(QMessageBox::Ok);
    QTRY_VERIFY(!shownMessage(page.get()));

    // The page made again (a new window) keeps the line but does not ask again.
    page.reset();
    page = std::make_unique<CameraControlView>();
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    // Gives the new page time to raise a box if it were going to, before checking that none is
    // shown.
    QTest::qWait(300);
    QVERIFY(!shownMessage(page.get()));
    QVERIFY(page->publishNotice()->isVisible());
    QCOMPARE(page->publishNotice()->text(), expected);
}

void CameraPublishNoticeTest::noticeNamesTheCause_data() {
    using Cause = VCamChannel::Failure::Cause;
    // The cause travels as an int and is cast back to the enum in noticeNamesTheCause.
    QTest::addColumn<int>("cause");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("expected");
    const QString head = QStringLiteral("虚拟摄像头无法发布画面：");
    // No failure gives empty text.
    QTest::newRow("opened") << int(Cause::None) << ""
                            << ""
                            << "";
    QTest::newRow("other user") << int(Cause::OtherUser) << "/Vcam"
                                << ""
                                << head + "共享内存“/Vcam”属于其他用户（uid 65534），已拒绝使用。";
    QTest::newRow("open to others")
        << int(Cause::OpenToOthers) << "/Vcam_mutex"
        << "" << head + "共享内存“/Vcam_mutex”对其他用户开放（权限 0666），已拒绝使用。";
    QTest::newRow("in use") << int(Cause::InUse) << "/Vcam"
                            << "" << head + "共享内存“/Vcam”正被另一个运行中的程序占用。";
    QTest::newRow("other, with object")
        << int(Cause::Other) << "/Vcam"
        << "cannot map shared memory \"/Vcam\": No memory"
        << head + "共享内存“/Vcam”无法使用（cannot map shared memory \"/Vcam\": No memory）。";
    // With no object the text is the head followed by the detail alone, with no object name or
    // brackets.
    QTest::newRow("other, no object")
        << int(Cause::Other) << ""
        << "0 x 0 is not a picture" << head + "0 x 0 is not a picture";
}

void CameraPublishNoticeTest::noticeNamesTheCause() {
    QFETCH(int, cause);
    QFETCH(QString, object);
    QFETCH(QString, detail);
    QFETCH(QString, expected);
    VCamChannel::Failure failure;
    failure.cause = VCamChannel::Failure::Cause(cause);
    failure.object = object.toStdString();
    // Owner and mode are the same for every row; only rows whose cause uses them show them, as uid
    // 65534 for OtherUser and 0666 for OpenToOthers.
    failure.owner = 65534;
    failure.mode = 0666;
    QCOMPARE(CameraPublishNotice::text(failure, detail.toStdString()), expected);
}

QTEST_MAIN(CameraPublishNoticeTest)
#include "CameraPublishNoticeTest.moc"
