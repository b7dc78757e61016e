/*
 * Builds the main window from the preview column and the control panel, owns the tray icon and its
 * lazily built menu, and turns command-line actions into the clicks a user would make. Settings
 * load after construction through a zero-delay timer, and only then do the start actions run.
 * Recording and live changes only feed the tray tool tip. The panel's width is recomputed on each
 * layout change, and the background is drawn to fit that width.
 */
#include "TernBox.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "BoxSite.h"
#include "BoxSiteListener.h"
#include "ButtonSkin.h"
#include "ControlView.h"
#include "DebugOutput.h"
#include "FullVideoView.h"
#include "LiveSectionView.h"
#include "PlayerBarView.h"
#include "PlayerDisplayView.h"
#include "RecordControlView.h"
#include "SkinStyle.h"
#include "UiLanguage.h"

namespace {

// Owned here: instance() creates it on demand and release() deletes it.
TernBox* g_instance = nullptr;

// How long the taskbar entry asks for attention: about ten flashes.
constexpr int kAlertMs = 5000;

}  // namespace

TernBox* TernBox::instance() {
    if (!g_instance)
        g_instance = new TernBox;
    return g_instance;
}

void TernBox::release() {
    delete g_instance;
    g_instance = nullptr;
}

TernBox::TernBox() {
    setWindowTitle(tr("TernBox"));
    setFixedSize(WindowWidth, WindowHeight);
    setMinimizeVisible(true);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setCloseHides(true);

    SkinStyle& skin = SkinStyle::instance();
    trayIcon_ = new QSystemTrayIcon(QIcon(skin.skinPath(QStringLiteral("app.ico"))), this);
    trayIcon_->setToolTip(trayToolTip(false));
    trayIcon_->setVisible(true);
    connect(trayIcon_, &QSystemTrayIcon::activated, this, &TernBox::onIconActivate);
    // The tray icon receives it: the record page may still announce the end of a recording
    // while the window is being destroyed, and the icon goes before the pages.
    connect(&BoxSiteListener::instance(), &BoxSiteListener::sig_recordingChange, trayIcon_,
            [this](bool recording) {
                recording_ = recording;
                trayIcon_->setToolTip(trayToolTip(recording_, live_));
            });
    connect(&BoxSiteListener::instance(), &BoxSiteListener::sig_liveChange, trayIcon_,
            [this](bool live) {
                live_ = live;
                trayIcon_->setToolTip(trayToolTip(recording_, live_));
            });

    // Frameless, yet the window manager must still offer minimising and restoring.
    setWindowFlags(windowFlags() | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);

    setContentsMargins(8, 8, 8, 8);
    leftBg_ = skin.pixmap(QStringLiteral("main/bg_main_left.png"));
    rightBg_ = skin.pixmap(QStringLiteral("main/bg_main_right.png"));

    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    left->addWidget(new PlayerDisplayView(this));
    playerBar_ = new PlayerBarView(this);
    left->addWidget(playerBar_, 1);

    controlView_ = new ControlView(this);

    auto* outer = new QHBoxLayout;
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(left);
    outer->addWidget(controlView_, 1);
    contentsLayout()->addLayout(outer, 1);
    setTitleHeight(TitleAreaHeight);

    // Pages are made when first opened and their rows change with the texts they show: the
    // panel's width follows them, so that nothing reaches over the preview.
    controlView_->installEventFilter(this);
    // Called once for the panel as first built; later calls come from eventFilter on each
    // LayoutRequest.
    fitPanel();

    // Deferred so that loading starts from the event loop, after the constructor and whatever the
    // caller does next, such as setStartActions, have run.
    QTimer::singleShot(0, this, &TernBox::loadFromDb);
}

TernBox::~TernBox() = default;

QMenu* TernBox::trayMenu() {
    if (!trayMenu_) {
        trayMenu_ = new QMenu(this);
        trayMenu_->addAction(tr("显示主窗体"), this, &TernBox::onMenuShowWnd);
        trayMenu_->addSeparator();
        trayMenu_->addMenu(languageMenu());
        trayMenu_->addSeparator();
        trayMenu_->addAction(tr("退出"), this, &TernBox::onMenuQuit);
    }
    return trayMenu_;
}

QMenu* TernBox::languageMenu() {
    // Parented to the tray menu, so it relies on trayMenu having set trayMenu_ before calling it.
    auto* menu = new QMenu(tr("语言"), trayMenu_);
    menu->setObjectName(QStringLiteral("languageMenu"));
    auto* choices = new QActionGroup(menu);
    // The languages are named in their own tongue, so a user who cannot read the other finds
    // their own.
    const std::pair<QString, QString> entries[] = {
        {UiLanguage::Automatic, tr("跟随系统")},
        {UiLanguage::ChineseCode, QStringLiteral("中文")},
        {UiLanguage::EnglishCode, QStringLiteral("English")},
    };
    const QString stored = UiLanguage::storedSetting();
    for (const auto& [code, text] : entries) {
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        // Only the entry whose code equals the stored setting starts checked; the exclusive action
        // group keeps one checked at a time.
        action->setChecked(code == stored);
        action->setData(code);
        choices->addAction(action);
        // code is captured by value, so each action still reports its own entry after the local
        // array is gone.
        connect(action, &QAction::triggered, this, [this, code] { onLanguageChosen(code); });
    }
    return menu;
}

void TernBox::onLanguageChosen(const QString& setting) {
    // Stored even when nothing changes now, so the choice holds from the next start.
    UiLanguage::storeSetting(setting);
    const UiLanguage::Language chosen =
        UiLanguage::resolve(setting, QLocale::system().uiLanguages());
    // Example: choosing automatic on a system whose languages resolve to the language already
    // shown stores the setting and shows no notice.
    if (chosen == UiLanguage::shown())
        return;
    auto* notice = new QMessageBox(
        QMessageBox::Information, displayName(),
        chosen == UiLanguage::English
            ? QStringLiteral("TernBox will show its texts in English the next time it starts.")
            : QStringLiteral("TernBox 下次启动时将以中文显示。"),
        QMessageBox::Ok, this);
    notice->setObjectName(QStringLiteral("languageNotice"));
    // Opened window-modally and deleted on close, so the slot returns at once without a nested
    // loop.
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->open();
}

void TernBox::onActivate() {
    setVisible(true);
    showNormal();
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void TernBox::onAppMessage(const QString& message) {
    const CommandLine options = CommandLine::fromMessage(message);
    // A message that carries actions runs them without bringing the window forward, so a hidden
    // TernBox can be driven from outside.
    if (!options.actions().isEmpty()) {
        runActions(options.actions());
        return;
    }
    // Another start of the program: the user wants this window, wherever it is.
    onActivate();
    QApplication::alert(this, kAlertMs);
}

void TernBox::loadFromDb() {
    controlView_->loadFromDb();
    // The pages have their settings now (the camera's device, the stream's server).
    const QList<CommandLine::Action> actions = std::exchange(startActions_, {});
    runActions(actions);
}

RecordControlView* TernBox::recordPage() {
    auto* page =
        qobject_cast<RecordControlView*>(controlView_->ensurePage(ControlView::RecordPage));
    if (page)
        page->loadFromDb();
    return page;
}

void TernBox::runActions(const QList<CommandLine::Action>& actions) {
    for (const CommandLine::Action action : actions) {
        switch (action) {
            case CommandLine::OpenCamera:
                // The check keeps an already open camera from being clicked again.
                if (!BoxSite::instance().isMainCameraOpen())
                    playerBar_->button(PlayerBarView::MainCameraButton)->click();
                break;
            case CommandLine::StartRecording:
                if (!recordPage()->isRecording())
                    recordPage()->onBtnStart();
                break;
            case CommandLine::StopRecording:
                // Unlike the starts, the stop and live actions are forwarded without checking the
                // current state.
                recordPage()->stopAndSave();
                break;
            case CommandLine::StartLive:
                recordPage()->liveSection()->onBtnStartLive();
                break;
            case CommandLine::StopLive:
                recordPage()->liveSection()->onBtnStopLive();
                break;
            case CommandLine::MinimizeToTray:
                // Hidden rather than minimized; a tray click or another start brings it back.
                hide();
                break;
            case CommandLine::Quit:
                // Actions listed after Quit still run in this pass before the event loop ends.
                onMenuQuit();
                break;
        }
    }
}

void TernBox::onIconActivate(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Context:
            trayMenu()->exec(QCursor::pos());
            break;
        case QSystemTrayIcon::Trigger:
            // A click toggles: the window in view goes to the tray, anything else comes back.
            if (isVisible() && !isMinimized())
                hide();
            else
                onActivate();
            break;
        case QSystemTrayIcon::DoubleClick:
            onActivate();
            break;
        default:
            break;
    }
}

void TernBox::closeEvent(QCloseEvent* event) {
    // The base class handles the close first; the notice below follows only when it left the event
    // ignored and the window hidden.
    CustomShowDialog::closeEvent(event);
    // Once ever, the first time closing sends the window to the tray: say that TernBox keeps
    // running there.
    const QString key = QStringLiteral("trayNoticeGiven");
    if (event->isAccepted() || isVisible() || !trayIcon_->isVisible() ||
        QSettings().value(key).toBool())
        return;
    // Stored before showing, so the notice appears once even if the message is never seen.
    QSettings().setValue(key, true);
    trayIcon_->showMessage(displayName(),
                           tr("TernBox 仍在托盘中运行，虚拟摄像头和录制不会中断。\n"
                              "点击托盘图标可重新打开窗口；在托盘菜单中选择“退出”可结束程序。"),
                           QSystemTrayIcon::Information, 8000);
}

void TernBox::onMenuQuit() {
    QCoreApplication::quit();
}

void TernBox::onMenuShowWnd() {
    // Deferred until control is back in the event loop, after the tray menu's exec that triggered
    // it has returned.
    QTimer::singleShot(0, this, &TernBox::onActivate);
}

QString TernBox::trayToolTip(bool recording, bool live) {
    const QString name = displayName() + QLatin1Char('v') + version();
    if (recording && live)
        return name + tr(" - 正在录制和直播");
    if (live)
        return name + tr(" - 正在直播");
    return recording ? name + tr(" - 正在录制") : name;
}

void TernBox::updateMask() {
    // The outline sits inside the 8-pixel margins, 10 on the right; at the narrowest 982 x 648
    // window the area is 964 x 632.
    const QRectF area = QRectF(rect()).adjusted(8, 8, -10, -8);
    const qreal x = area.x();
    const qreal y = area.y();
    const qreal w = area.width();
    const qreal h = area.height();
    QPainterPath path;
    path.arcMoveTo(x, y, 11, 11, 180);
    path.arcTo(x, y, 10, 10, 180, -90);
    path.arcTo(x + w - 11, y, 11, 10, 90, -90);
    path.arcTo(x + w - 12.6, y + h - 12.5, 12.6, 12.5, 0, -90);
    path.arcTo(x, y + h - 12.5, 12.6, 12.5, 270, -90);
    path.closeSubpath();
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    debugOutput("tern box rect %d x %d", width(), height());
}

void TernBox::fitPanel() {
    // The fixed width of the preview column, with its frame on both sides.
    const int left =
        contentsMargins().left() + FullVideoView::VideoWidth + 2 * PlayerDisplayView::Frame;
    // Example: with left 650 and a hint of 360, the panel gets max(982 - 650 - 8, 360) = 360 and
    // the window is 650 + 360 + 8 = 1018 wide; any hint up to 324 keeps 982.
    const int panel = std::max(WindowWidth - left - contentsMargins().right(),
                               controlView_->minimumSizeHint().width());
    const int width = left + panel + contentsMargins().right();
    if (width != this->width())
        setFixedSize(width, WindowHeight);
}

bool TernBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == controlView_ && event->type() == QEvent::LayoutRequest)
        fitPanel();
    return CustomShowDialog::eventFilter(watched, event);
}

void TernBox::drawBackground(QPainter& painter) {
    painter.fillRect(rect(), Qt::black);
    painter.drawPixmap(0, 0, leftBg_);
    const int x = leftBg_.width();
    const int room = width() - x;
    // A missing right image, or one at least as wide as the room, is drawn once at its own size.
    if (rightBg_.isNull() || room <= rightBg_.width()) {
        painter.drawPixmap(x, 0, rightBg_);
        return;
    }
    // A wider window stretches the panel's ground between the divider and the rounded edge.
    const QRect source = rightBg_.rect();
    // Example: a 300-pixel image gives divider 4, edge 24 and a 272-pixel middle, and with room
    // 400 the middle is drawn 372 wide; a 10-pixel image gives edge 6 and middle 0.
    const int divider = std::min(4, source.width());
    const int edge = std::min(24, source.width() - divider);
    const int middle = source.width() - divider - edge;
    painter.drawPixmap(QRect(x, 0, divider, height()), rightBg_,
                       QRect(0, 0, divider, source.height()));
    painter.drawPixmap(QRect(x + divider, 0, room - divider - edge, height()), rightBg_,
                       QRect(divider, 0, middle, source.height()));
    painter.drawPixmap(QRect(width() - edge, 0, edge, height()), rightBg_,
                       QRect(source.width() - edge, 0, edge, source.height()));
}
