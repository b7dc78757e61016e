/*
 * Answers the capture library's requests to show a device's settings and to ask a yes/no question,
 * using the program's own widgets. Each request first checks that it runs on the QApplication's
 * thread. It then turns the library's parent handle into a widget when one matches. Finally it
 * blocks in a modal dialog until the user closes it.
 */
#include "DevicePropertyDialogHandler.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

#include "DebugOutput.h"
#include "DevicePropertyDialog.h"
#include "mediapump/VideoCapture.h"

namespace {

// Widgets exist only on the application's own thread.
bool onGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    // qobject_cast gives null both when there is no application object and when it is only a
    // QCoreApplication, and the && stops before app->thread() is reached in either case.
    return qobject_cast<QApplication*>(app) && QThread::currentThread() == app->thread();
}

QWidget* parentWidget(HWND parent) {
    return parent ? QWidget::find(reinterpret_cast<WId>(parent)) : nullptr;
}

}  // namespace

DevicePropertyDialogHandler::DevicePropertyDialogHandler() {
    VideoCapture::SetPropertyDialogHandler(this);
}

DevicePropertyDialogHandler::~DevicePropertyDialogHandler() {
    VideoCapture::SetPropertyDialogHandler(nullptr);
}

bool DevicePropertyDialogHandler::ShowPropertyPages(HWND parent, int x, int y, const char* caption,
                                                    IDeviceControls* controls) {
    if (!controls || !onGuiThread()) {
        debugOutput("DevicePropertyDialogHandler: the settings cannot be shown here");
        return false;
    }
    QWidget* owner = parentWidget(parent);
    DevicePropertyDialog dialog(*controls, QString::fromUtf8(caption ? caption : ""), owner);
    // Without an owner the dialog opens over the program's window (CustomDialog::showDialog),
    // not at the screen's corner.
    if (owner)
        dialog.move(owner->mapToGlobal(QPoint(x, y)));
    // exec() blocks until the dialog closes, so the dialog on the stack and the caller's controls
    // are used only for that time; the result is true however the dialog was closed.
    dialog.exec();
    return true;
}

bool DevicePropertyDialogHandler::AskYesNo(HWND parent, const char* caption, const char* text) {
    if (!onGuiThread())
        return false;
    // Closing the box without choosing counts as no, since only Yes compares true.
    return QMessageBox::question(parentWidget(parent), QString::fromUtf8(caption ? caption : ""),
                                 QString::fromUtf8(text ? text : ""),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}
