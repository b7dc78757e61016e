#pragma once

#include <QList>
#include <QPixmap>
#include <QString>
#include <QSystemTrayIcon>

#include "CommandLine.h"
#include "CustomShowDialog.h"

class ControlView;
class PlayerBarView;
class QMenu;
class RecordControlView;

// The main window: the preview with its player bar on the left, the control panel on the right,
// and a tray icon through which the hidden window comes back and the program quits.
class TernBox : public CustomShowDialog {
    Q_OBJECT

public:
    // The narrowest window; it is wider where the control panel's content needs more room with
    // the fonts and the language in use.
    static constexpr int WindowWidth = 982;
    static constexpr int WindowHeight = 648;
    static constexpr int TitleAreaHeight = 34;

    static QString displayName() { return QStringLiteral("TernBox"); }
    static QString version() { return QStringLiteral("1.1.8"); }

    // The tray icon's tool tip: the name and version, and whether a recording or a live stream
    // runs.
    static QString trayToolTip(bool recording, bool live = false);

    // The one main window, made on the first call.
    static TernBox* instance();
    static void release();

    ~TernBox() override;

    QSystemTrayIcon* trayIcon() const { return trayIcon_; }
    // The tray menu, made on first use.
    QMenu* trayMenu();
    // Stores the language the tray menu's choice names ("auto", "zh_CN", "en"); it takes effect
    // at the next start, which a notice says when the window's language will change.
    void onLanguageChosen(const QString& setting);
    ControlView* controlView() const { return controlView_; }
    // The record page, made (and its list loaded) when it does not exist yet.
    RecordControlView* recordPage();

    // Does what the command line's options ask, each as its button does.
    void runActions(const QList<CommandLine::Action>& actions);
    // Actions of the command line that started TernBox, run once the settings are loaded.
    void setStartActions(const QList<CommandLine::Action>& actions) { startActions_ = actions; }
public slots:
    void onActivate();
    void onAppMessage(const QString& message);
    void loadFromDb();
    void onIconActivate(QSystemTrayIcon::ActivationReason reason);
    void onMenuQuit();
    void onMenuShowWnd();

private:
    QMenu* languageMenu();
    // Gives the control panel the width its pages need beside the fixed preview.
    void fitPanel();

public:
    // The window's outline with rounded corners inside the border margins.
    void updateMask() override;

protected:
    TernBox();

    void drawBackground(QPainter& painter) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPixmap leftBg_;
    QPixmap rightBg_;
    QSystemTrayIcon* trayIcon_;
    QMenu* trayMenu_ = nullptr;
    ControlView* controlView_;
    PlayerBarView* playerBar_;
    bool recording_ = false;
    bool live_ = false;
    QList<CommandLine::Action> startActions_;
};
