/*
 * Asks the desktop's file manager over D-Bus to show a file, and falls back to opening the file's
 * folder when that cannot be done. The call is asynchronous. A watcher owned by the application
 * waits for the answer and runs the fallback on an error. When the folder will not open either, a
 * non-blocking message shows the file's full path.
 */
#include "FolderOpener.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include "DebugOutput.h"

namespace {

void openFolderOf(const QString& path, QWidget* parent) {
    // It is the file's folder, not the file, that is opened here.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    if (QDesktopServices::openUrl(folder))
        return;
    debugOutput("FolderOpener: the folder %s cannot be opened", qUtf8Printable(folder.path()));
    auto* message = new QMessageBox(
        QMessageBox::Information, QCoreApplication::translate("FolderOpener", "打开位置"),
        QCoreApplication::translate("FolderOpener",
                                    "没有文件管理器响应，无法打开所在的文件夹。\n文件位于：\n%1")
            .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())),
        QMessageBox::Ok, parent);
    message->setObjectName(QStringLiteral("folderOpenerMessage"));
    // The path can be copied from the message.
    message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The box deletes itself when closed, and open() does not wait, so this function returns at
    // once.
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->open();
}

}  // namespace

void FolderOpener::showFile(const QString& path, QWidget* parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(path, parent);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    const QString uri =
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    // ShowItems takes a list of file URIs and a startup id, left empty here.
    call << QStringList{uri} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs),
                                                QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [path, owner = QPointer<QWidget>(parent)](QDBusPendingCallWatcher* w) {
                         const QDBusPendingReply<> reply = *w;
                         // Any error, a timeout after kCallTimeoutMs or a missing service among
                         // them, falls back to opening the folder; a success needs nothing more.
                         if (reply.isError()) {
                             debugOutput("FolderOpener: no file manager shows the file (%s)",
                                         qUtf8Printable(reply.error().message()));
                             openFolderOf(path, owner);
                         }
                         // The watcher is deleted only once the answer is in, whichever way it
                         // went.
                         w->deleteLater();
                     });
}
