/*
 * Implements the self-drawn window base. The constructor builds a title row of minimise and close
 * buttons above a contents layout, and the window is dragged by pressing inside the top
 * titleHeight_ pixels. Non-modal dialogs shown through showDialog join a process-wide list.
 * closeEvent and the destructor take them off it, and placeOnFirstShow searches it for a window to
 * centre over. exec runs a nested event loop that ends when the dialog is hidden or destroyed, and
 * returns what done() stored. A filter on the application object raises g_quitting while a quit
 * request is handled, so windows that hide on close let themselves be closed.
 */
#include "CustomDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "ButtonSkin.h"

namespace {

// A function-local static is built on first use, so the list exists whenever any dialog touches
// it, however static objects elsewhere are initialised.
QList<CustomDialog*>& dialogList() {
    static QList<CustomDialog*> list;
    return list;
}

// True while the application handles a quit request. Qt 6 closes every window before it
// quits and gives up when one refuses, so windows that hide on close must let it through.
bool g_quitting = false;

// Sees the application's Quit event before the application does. It raises g_quitting, has the
// application handle the event by calling its event() directly, lowers the flag again, and returns
// what that handling returned.
class QuitWatcher : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only Quit events addressed to the application object pass, and none while the flag is
        // already raised.
        if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || g_quitting)
            return false;
        g_quitting = true;
        const bool handled = watched->event(event);
        g_quitting = false;
        return handled;
    }
};

// Installs one watcher per application. The watcher's parent is the application, so the QPointer
// turns null when the application goes and a later application gets its own watcher. Nothing is
// installed while no application exists.
void watchQuit() {
    static QPointer<QuitWatcher> watcher;
    QCoreApplication* app = QCoreApplication::instance();
    if (watcher || !app)
        return;
    watcher = new QuitWatcher(app);
    app->installEventFilter(watcher);
}

}  // namespace

// Each CustomDialog constructor makes sure the quit watcher exists. The minimise button starts
// hidden until setMinimizeVisible shows it.
CustomDialog::CustomDialog(QWidget* parent) : QWidget(parent) {
    watchQuit();

    minBtn_ = new ButtonSkin(QStringLiteral("main/btn_min.png"), this);
    closeBtn_ = new ButtonSkin(QStringLiteral("main/btn_close.png"), this);
    minBtn_->setVisible(false);
    minBtn_->setAccessibleName(tr("最小化"));
    minBtn_->setToolTip(tr("最小化"));
    closeBtn_->setAccessibleName(tr("关闭"));
    closeBtn_->setToolTip(tr("关闭"));
    connect(minBtn_, &QPushButton::clicked, this, &CustomDialog::onMinBtnClick);
    connect(closeBtn_, &QPushButton::clicked, this, &CustomDialog::onCloseBtnClick);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    titleRow->addStretch();
    titleRow->addWidget(minBtn_, 0, Qt::AlignTop);
    titleRow->addSpacing(8);
    titleRow->addWidget(closeBtn_, 0, Qt::AlignTop);
    titleRow->addSpacing(14);

    contentsLayout_ = new QVBoxLayout;
    contentsLayout_->setContentsMargins(0, 0, 0, 0);
    contentsLayout_->setSpacing(0);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addLayout(titleRow);
    root->addLayout(contentsLayout_, 1);
}

// Leaves the open list and ends a running exec loop. That exec then sees through its QPointer that
// the dialog is gone and returns 0.
CustomDialog::~CustomDialog() {
    dialogList().removeAll(this);
    if (loop_)
        loop_->exit(0);
}

void CustomDialog::setMinimizeVisible(bool visible) {
    minBtn_->setVisible(visible);
}

// isHidden reports the button's own setting even while the dialog itself is not on screen, where
// isVisible would be false.
bool CustomDialog::isMinimizeVisible() const {
    return !minBtn_->isHidden();
}

QList<CustomDialog*> CustomDialog::openDialogs() {
    return dialogList();
}

// Modal dialogs never join the open list, and a dialog already in it is not added twice. Placing
// comes before show() because placeOnFirstShow does nothing once the window is visible.
void CustomDialog::showDialog() {
    if (!isModal() && !dialogList().contains(this))
        dialogList().append(this);
    placeOnFirstShow();
    show();
}

void CustomDialog::placeOnFirstShow() {
    if (placed_ || !isWindow() || isVisible())
        return;
    // Set before any early return, so a placement that finds no screen is not tried again.
    placed_ = true;
    QWidget* anchor = parentWidget() ? parentWidget()->window() : nullptr;
    if (!anchor || !anchor->isVisible()) {
        QWidget* active = QApplication::activeWindow();
        anchor = active && active != this ? active : nullptr;
    }
    if (!anchor) {
        for (CustomDialog* dialog : std::as_const(dialogList())) {
            if (dialog != this && dialog->isVisible() && dialog->isWindow()) {
                anchor = dialog;
                break;
            }
        }
    }
    // Without an explicit resize the window takes its size hint here, so the centring below works
    // on the size it will show at.
    if (!testAttribute(Qt::WA_Resized))
        adjustSize();
    QScreen* screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame(QPoint(), size());
    frame.moveCenter(anchor ? anchor->frameGeometry().center() : area.center());
    // Right and bottom are pulled in first, then left and top, so a window larger than the free
    // area keeps its top-left corner on screen. An 800-pixel-tall window on a 600-pixel area ends
    // with its top at the area's top.
    frame.moveRight(qMin(frame.right(), area.right()));
    frame.moveBottom(qMin(frame.bottom(), area.bottom()));
    frame.moveLeft(qMax(frame.left(), area.left()));
    frame.moveTop(qMax(frame.top(), area.top()));
    move(frame.topLeft());
}

void CustomDialog::closeDialog() {
    close();
}

void CustomDialog::minimizeDialog() {
    showMinimized();
}

// The mask is a polygon of a rectangle with 6-pixel rounded corners; outside it the window is
// neither drawn nor hit by the mouse.
void CustomDialog::updateMask() {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CustomDialog::onCloseBtnClick() {
    closeDialog();
}

void CustomDialog::onMinBtnClick() {
    minimizeDialog();
}

// Modality applies when a window is shown, so a visible dialog is hidden first and shown again as
// application modal.
int CustomDialog::exec() {
    if (loop_)
        return -1;
    const Qt::WindowModality oldModality = windowModality();
    if (isVisible())
        hide();
    setWindowModality(Qt::ApplicationModal);
    // Reset so that a hide by any path other than done() yields 0.
    result_ = 0;
    showDialog();

    QEventLoop loop;
    loop_ = &loop;
    // A dialog destroyed during the loop can no longer be touched, so exec then returns 0 without
    // restoring its fields.
    QPointer<CustomDialog> alive(this);
    loop.exec(QEventLoop::DialogExec);
    if (!alive)
        return 0;
    loop_ = nullptr;
    setWindowModality(oldModality);
    return result_;
}

// The hide ends a running exec loop through hideEvent.
void CustomDialog::done(int r) {
    result_ = r;
    hide();
}

void CustomDialog::drawBackground(QPainter& painter) {
    painter.fillRect(rect(), palette().window());
}

bool CustomDialog::systemTrayAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Escape is swallowed in both cases, so it never reaches QWidget's own handling.
bool CustomDialog::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape closes a dialog the way its close button does; the main window, which only
        // hides, stays.
        if (!closeHides_)
            closeDialog();
        return true;
    }
    return QWidget::event(event);
}

void CustomDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawBackground(painter);
}

// The offset is the cursor's global position minus the window position. mouseMoveEvent drags only
// when that offset lies inside the title strip: with titleHeight_ 30, a press at y 10 drags and
// one at y 40 does not.
void CustomDialog::mousePressEvent(QMouseEvent* event) {
    pressOffset_ = event->globalPosition().toPoint() - pos();
    mouseDown_ = true;
    QWidget::mousePressEvent(event);
}

void CustomDialog::mouseMoveEvent(QMouseEvent* event) {
    if (mouseDown_ && pressOffset_.x() > 0 && pressOffset_.x() < width() && pressOffset_.y() > 0 &&
        pressOffset_.y() < titleHeight_ && !isMaximized())
        move(event->globalPosition().toPoint() - pressOffset_);
    QWidget::mouseMoveEvent(event);
}

void CustomDialog::mouseReleaseEvent(QMouseEvent* event) {
    mouseDown_ = false;
    pressOffset_ = QPoint();
    QWidget::mouseReleaseEvent(event);
}

// Ignoring the close keeps the widget alive. While g_quitting is raised the close goes through, so
// Qt's quit is not refused. A closed dialog leaves the open list.
void CustomDialog::closeEvent(QCloseEvent* event) {
    if (closeHides_ && !g_quitting) {
        event->ignore();
        if (systemTrayAvailable())
            hide();
        else
            showMinimized();
        return;
    }
    dialogList().removeAll(this);
    QWidget::closeEvent(event);
}

void CustomDialog::hideEvent(QHideEvent* event) {
    // A minimised window gets a spontaneous hide event but stays visible to Qt.
    if (loop_ && !isVisible())
        loop_->exit(0);
    QWidget::hideEvent(event);
}

// The mask is made from the current rect, so it is rebuilt at every size.
void CustomDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateMask();
}
