// Showing a recording in the file manager: the ShowItems call reaches a file-manager service
// that the test registers on the session bus (run under dbus-run-session, so the bus is private
// to the test), and without such a service the folder is opened instead.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "ButtonSkin.h"
#include "FolderOpener.h"
#include "RecordControlView.h"
#include "RecordGraphicView.h"
#include "SettingsStore.h"

namespace {

// The bus name and object path under which the test exports its file-manager service;
// registerService and unregisterService always use the two together.
const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

// The file manager as the desktop offers it: one call that this test listens to.
class FileManagerService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // These hold the arguments of the most recent ShowItems call for the test to compare. init
    // clears lastUris between tests but leaves lastStartupId as it was.
    QStringList lastUris;
    QString lastStartupId;

signals:
    // ShowItems emits this only after both fields are stored, so a QSignalSpy that wakes on it
    // already sees the arguments.
    void shown();

public slots:
    // registerService exports this with ExportAllSlots, so its name and argument types form the
    // D-Bus method that callers on the bus reach.
    void ShowItems(const QStringList& uris, const QString& startupId) {
        lastUris = uris;
        lastStartupId = startupId;
        emit shown();
    }
};

// Catches what QDesktopServices::openUrl would hand to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // Every URL passed to the file handler is kept here in order of arrival, and init empties the
    // list before each test.
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

}  // namespace

// registerService returns early when the name is already owned. Tests therefore call it freely,
// and the bus state one test leaves becomes the starting state of the next.
class FolderOpenerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The whole run fails at once when there is no session bus, before any handler or
        // connection is set up.
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run me under dbus-run-session");
        // file: URLs passed to QDesktopServices::openUrl go to catcher_.open instead of the
        // desktop, so the folder fallback can be seen without launching anything.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher_, "open");
        // The file manager lives on a connection of its own, as another program would.
        serviceBus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fm")));
        QVERIFY(serviceBus_->isConnected());
        // The folder name holds a blank and non-Latin characters, so every file URI the tests
        // expect also exercises encoding of the folder part.
        QVERIFY(QDir().mkpath(folder()));
    }

    void cleanupTestCase() {
        // The handler points at the member catcher_, so it is removed here while that object still
        // exists.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        unregisterService();
        // This name must match the one passed to connectToBus in initTestCase.
        QDBusConnection::disconnectFromBus(QStringLiteral("fm"));
    }

    void init() {
        catcher_.opened.clear();
        service_.lastUris.clear();
    }

    // Each row pairs a file name with its form inside the URI. For example '#', '?' and '%' must
    // become %23, %3F and %25, because left raw they would start a fragment, a query or an escape.
    void showItemsCarriesTheFileUri_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("encodedName");
        QTest::newRow("time stamp") << "20140605110203004.flv"
                                    << "20140605110203004.flv";
        QTest::newRow("blank and Chinese") << "我的 录像.flv"
                                           << "%E6%88%91%E7%9A%84%20%E5%BD%95%E5%83%8F.flv";
        QTest::newRow("characters a URI reserves") << "a#b?c%.flv"
                                                   << "a%23b%3Fc%25.flv";
    }

    void showItemsCarriesTheFileUri() {
        QFETCH(QString, name);
        QFETCH(QString, encodedName);
        QVERIFY(registerService());
        const QString file = writeFile(name);

        RecordControlView page;
        // The list must settle to empty before the file is added, so the item selected next is the
        // only one. The private HOME set in main holds no recordings.
        QTRY_COMPARE(page.videoList()->count(), 0);
        page.videoList()->addVideo(file);
        page.videoList()->setCurrentItem(page.videoList()->itemFor(file));
        QSignalSpy shown(&service_, &FileManagerService::shown);
        page.openPosButton()->click();
        QVERIFY(shown.wait(10000));
        // The folder is percent-encoded with '/' kept, so a blank becomes %20 while path
        // separators stay. The encoded file name is then appended after one more '/'.
        const QString expected = QStringLiteral("file://") +
                                 QString::fromLatin1(QUrl::toPercentEncoding(folder(), "/")) +
                                 QLatin1Char('/') + encodedName;
        QCOMPARE(service_.lastUris, QStringList{expected});
        QCOMPARE(service_.lastStartupId, QString());
        // The short wait gives any late fallback time to arrive, because the folder must not also
        // open when the file manager answered.
        QTest::qWait(200);
        QVERIFY(catcher_.opened.isEmpty());
    }

    // With the service present but no item selected, the click must neither reach ShowItems nor
    // open a folder. The spy seeing no signal within 500 ms is the pass condition.
    void noSelectionDoesNothing() {
        QVERIFY(registerService());
        const QString file = writeFile(QStringLiteral("clip.flv"));
        RecordControlView page;
        page.videoList()->addVideo(file);
        page.videoList()->clearSelection();
        QSignalSpy shown(&service_, &FileManagerService::shown);
        page.openPosButton()->click();
        QVERIFY(!shown.wait(500));
        QVERIFY(catcher_.opened.isEmpty());
    }

    // Once the name has no owner, FolderOpener falls back to opening the file's folder, not the
    // file, and the handler records that URL.
    void withoutAFileManagerTheFolderOpens() {
        unregisterService();
        const QString file = writeFile(QStringLiteral("clip.flv"));
        FolderOpener::showFile(file);
        QTRY_COMPARE_WITH_TIMEOUT(catcher_.opened.size(), 1, 10000);
        QCOMPARE(catcher_.opened.first(), QUrl::fromLocalFile(folder()));
    }

    void withNothingToShowItTheMessageSaysWhereTheFileIs() {
        unregisterService();
        const QString file = writeFile(QStringLiteral("我的 录像.flv"));
        // Nothing opens folders here: no file manager, no URL handler of the desktop.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // PATH is saved here and then narrowed to the test's temporary root, which holds no
        // programs, so no helper can be found to open the folder.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(root_.path()));
        // The window is the message box's parent, so findChild below can locate the box by its
        // object name.
        QWidget window;
        window.show();
        FolderOpener::showFile(file, &window);
        QMessageBox* message = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (message = window.findChild<QMessageBox*>(QStringLiteral("folderOpenerMessage"))),
            15000);
        // PATH and the handler are restored before the checks below, so a failing check does not
        // leave the tests that follow without them.
        qputenv("PATH", path);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher_, "open");
        QVERIFY(message->isVisible());
        QVERIFY2(message->text().contains(file), qPrintable(message->text()));
        message->close();
    }

private:
    // The service is exported at kPath first and the name is claimed only after that, and the
    // result is false at the first step that fails.
    bool registerService() {
        if (serviceBus_->interface()->isServiceRegistered(kService))
            return true;
        return serviceBus_->registerObject(kPath, &service_, QDBusConnection::ExportAllSlots) &&
               serviceBus_->registerService(kService);
    }

    // Both calls ignore their results, so this also works when nothing is registered, as in
    // cleanupTestCase after a test has already unregistered.
    void unregisterService() {
        serviceBus_->unregisterService(kService);
        serviceBus_->unregisterObject(kPath);
    }

    QString folder() const { return root_.path() + QStringLiteral("/录制 folder"); }

    // Write failures are ignored and the path is returned anyway. An existing file of the same
    // name is truncated and rewritten.
    QString writeFile(const QString& name) {
        const QString path = folder() + QLatin1Char('/') + name;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("recording");
        return path;
    }

    QTemporaryDir root_;
    FileManagerService service_;
    UrlCatcher catcher_;
    // The connection is held through a pointer so that it is made in initTestCase, after
    // QApplication exists, and not when the test object is built.
    std::unique_ptr<QDBusConnection> serviceBus_;
};

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    // HOME and XDG_CONFIG_HOME point into a temporary folder before QApplication is built, so
    // settings start empty and the user's own are never touched.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    QApplication app(argc, argv);
    FolderOpenerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FolderOpenerTest.moc"
