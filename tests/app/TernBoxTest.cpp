// The main window: built without skin images, its tray menu, the ways it hides and comes back,
// and quitting.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ControlView.h"
#include "PlayerBarView.h"
#include "PlayerDisplayView.h"
#include "SettingsStore.h"
#include "SkinStyle.h"
#include "TernBox.h"

namespace {

// Closes whatever popup menu is open, so that QMenu::exec returns.
class PopupCloser {
public:
    // QMenu::exec blocks in its own event loop, and this timer still fires there every 50 ms and
    // closes the open popup. Polling stops when the closer is destroyed at the end of its scope.
    PopupCloser() {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

// Hides directly and not through close(), which closingKeepsTheProgram shows may minimise instead
// when there is no tray.
void hideWindow(TernBox* window) {
    window->hide();
    QVERIFY(!window->isVisible());
}

}  // namespace

// Every slot uses the one window from TernBox::instance(), in declaration order, so each test
// starts from the state the previous one left. That is why most tests first call onActivate.
// releaseDeletesTheWindow comes last, after quitting.
class TernBoxTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // No skin at all: every image is missing.
        QVERIFY(emptySkin_.isValid());
        // The skin root is set before the window is first built in buildsWithoutSkinImages, so
        // every image lookup finds nothing.
        SkinStyle::instance().setRoot(emptySkin_.path());
    }

    void buildsWithoutSkinImages() {
        // The first call builds the window, and the second must return that same object.
        TernBox* window = TernBox::instance();
        QCOMPARE(TernBox::instance(), window);
        // Settings load once the event loop runs.
        QVERIFY(!window->controlView()->page(ControlView::EffectPage));

        QCOMPARE(window->windowTitle(), QStringLiteral("TernBox"));
        // At least 982 wide: wider where the control panel's content needs it.
        QVERIFY(window->width() >= 982);
        QCOMPARE(window->height(), 648);
        // Minimum equal to maximum gives the window a fixed size.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(window->isMinimizeVisible());
        QCOMPARE(window->titleHeight(), 34);
        QVERIFY(window->closeHides());
        QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(window->trayIcon()->toolTip(), QStringLiteral("TernBoxv1.1.8"));

        window->showDialog();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Grabbing paints the whole window, so painting with every image missing must still give a
        // picture.
        QVERIFY(!window->grab().isNull());

        auto* display = window->findChild<PlayerDisplayView*>();
        auto* bar = window->findChild<PlayerBarView*>();
        QVERIFY(display);
        QVERIFY(bar);
        // No media has been played, so the time label starts at zero on both sides.
        QCOMPARE(bar->timeLabel()->text(), QStringLiteral("00:00/00:00"));
        // All three rectangles are mapped into window coordinates, so the checks compare positions
        // inside the window whatever the nesting.
        const QRect displayRect(display->mapTo(window, QPoint()), display->size());
        const QRect barRect(bar->mapTo(window, QPoint()), bar->size());
        const QRect panelRect(window->controlView()->mapTo(window, QPoint()),
                              window->controlView()->size());
        QVERIFY(barRect.top() >= displayRect.bottom());
        QVERIFY(panelRect.left() >= displayRect.right());
        QVERIFY(QRect(QPoint(), window->size()).contains(panelRect));

        // QTRY runs the event loop until the deferred page exists. The camera page must then be
        // the one the stack shows.
        QTRY_VERIFY(window->controlView()->page(ControlView::EffectPage));
        QCOMPARE(window->controlView()->stack()->currentWidget(),
                 window->controlView()->page(ControlView::CameraPage));
    }

    void trayMenuIsBuiltOnce() {
        TernBox* window = TernBox::instance();
        // The tray menu is not built before the first context activation.
        QCOMPARE(window->findChildren<QMenu*>().size(), 0);
        {
            PopupCloser closer;
            window->onIconActivate(QSystemTrayIcon::Context);
            window->onIconActivate(QSystemTrayIcon::Context);
        }
        // Direct children only, because the language submenu hangs under the tray menu. Exactly
        // one menu means the second activation reused the first menu.
        const QList<QMenu*> menus = window->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(menus.size(), 1);
        QCOMPARE(window->trayMenu(), menus.first());

        const QList<QAction*> actions = menus.first()->actions();
        // Five entries: show window, separator, the language submenu, separator, quit.
        QCOMPARE(actions.size(), 5);
        QCOMPARE(actions[0]->text(), QStringLiteral("显示主窗体"));
        QVERIFY(actions[1]->isSeparator());
        QCOMPARE(actions[2]->text(), QStringLiteral("语言"));
        QVERIFY(actions[2]->menu());
        QVERIFY(actions[3]->isSeparator());
        QCOMPARE(actions[4]->text(), QStringLiteral("退出"));
        // Shortcut-free, so tray actions cannot fire from the keyboard inside the window.
        for (QAction* action : actions)
            QVERIFY(action->shortcut().isEmpty());
    }

    // The language submenu stores the choice under "ui/language", checks what is stored, and
    // says that the window changes language at the next start when the choice changes it.
    void languageChoiceIsStoredAndAnnounced() {
        TernBox* window = TernBox::instance();
        // Found by object name under the tray menu.
        QMenu* languages = window->trayMenu()->findChild<QMenu*>(QStringLiteral("languageMenu"));
        QVERIFY(languages);
        const QList<QAction*> choices = languages->actions();
        QCOMPARE(choices.size(), 3);
        QStringList codes;
        for (QAction* choice : choices) {
            QVERIFY(choice->isCheckable());
            codes.append(choice->data().toString());
        }
        QCOMPARE(codes, (QStringList{QStringLiteral("auto"), QStringLiteral("zh_CN"),
                                     QStringLiteral("en")}));
        // The config folder is new for this run, so nothing is stored and "auto" is the checked
        // choice.
        QVERIFY(choices[0]->isChecked());
        QCOMPARE(choices[2]->text(), QStringLiteral("English"));

        // This window shows the texts as written: English is a change, announced in English.
        choices[2]->trigger();
        QCOMPARE(SettingsStore::instance().value(QStringLiteral("ui/language")).toString(),
                 QStringLiteral("en"));
        // The choices exclude each other: checking English unchecks "auto".
        QVERIFY(choices[2]->isChecked() && !choices[0]->isChecked());
        // Found by object name as a child of the window.
        auto* notice = window->findChild<QMessageBox*>(QStringLiteral("languageNotice"));
        QVERIFY(notice);
        QVERIFY2(notice->text().contains(QStringLiteral("next time")), qPrintable(notice->text()));
        notice->close();
        // Waits with the event loop until the box is gone, so the later check for no notice cannot
        // see this one.
        QTRY_VERIFY(!window->findChild<QMessageBox*>(QStringLiteral("languageNotice")));

        // Chinese is what the window shows already: stored, nothing to announce.
        choices[1]->trigger();
        QCOMPARE(SettingsStore::instance().value(QStringLiteral("ui/language")).toString(),
                 QStringLiteral("zh_CN"));
        QVERIFY(!window->findChild<QMessageBox*>(QStringLiteral("languageNotice")));

        choices[0]->trigger();
        QCOMPARE(SettingsStore::instance().value(QStringLiteral("ui/language")).toString(),
                 QStringLiteral("auto"));
        // Whether following the locale changes anything depends on the test's own locale.
        if (auto* left = window->findChild<QMessageBox*>(QStringLiteral("languageNotice")))
            left->close();
    }

    void showWindowActionBringsItBack() {
        TernBox* window = TernBox::instance();
        hideWindow(window);
        // The first tray action is "show window". It must bring a hidden window back not
        // minimised.
        window->trayMenu()->actions().first()->trigger();
        QTRY_VERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());

        window->showMinimized();
        // Minimising goes through the window system and takes effect later, hence the waits.
        QTRY_VERIFY(window->isMinimized());
        window->trayMenu()->actions().first()->trigger();
        QTRY_VERIFY(!window->isMinimized());
        QVERIFY(window->isVisible());
    }

    // Click and double click show a hidden window; a middle click or an unknown reason leaves it
    // hidden.
    void trayClicksShowTheWindow_data() {
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::addColumn<bool>("shows");
        QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << true;
        QTest::newRow("click") << QSystemTrayIcon::Trigger << true;
        QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << false;
        QTest::newRow("unknown") << QSystemTrayIcon::Unknown << false;
    }

    void trayClicksShowTheWindow() {
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QFETCH(bool, shows);
        TernBox* window = TernBox::instance();
        hideWindow(window);
        window->onIconActivate(reason);
        // Compared at once with no waiting, so showing from a tray click takes effect inside the
        // call.
        QCOMPARE(window->isVisible(), shows);
    }

    // A click toggles, a double click always shows, whatever state the window is in.
    void trayClickTogglesTheWindow() {
        TernBox* window = TernBox::instance();
        window->onActivate();
        QTRY_VERIFY(window->isVisible() && !window->isMinimized());
        window->onIconActivate(QSystemTrayIcon::Trigger);
        QVERIFY(!window->isVisible());
        window->onIconActivate(QSystemTrayIcon::Trigger);
        QVERIFY(window->isVisible());
        QTRY_VERIFY(!window->isMinimized());

        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());
        // On a minimised window a click restores it instead of hiding it.
        window->onIconActivate(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(window->isVisible() && !window->isMinimized());
        window->onIconActivate(QSystemTrayIcon::DoubleClick);
        QVERIFY(window->isVisible() && !window->isMinimized());
    }

    // A second start brings the window back as it was before it went away: shown, not
    // minimised, active; and the tray icon works as before afterwards.
    void appMessageOnAHiddenWindowShowsAndActivatesIt() {
        TernBox* window = TernBox::instance();
        hideWindow(window);
        // The window is visible right after the call; becoming active is waited for.
        window->onAppMessage(QStringLiteral("activate window"));
        QVERIFY(window->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(window));
        QVERIFY(!window->isMinimized());

        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());
        window->onAppMessage(QStringLiteral("activate window"));
        QTRY_VERIFY(!window->isMinimized());
        QVERIFY(window->isVisible());

        // After the message the tray click still toggles: first it hides, then it shows.
        window->onIconActivate(QSystemTrayIcon::Trigger);
        QVERIFY(!window->isVisible());
        window->onIconActivate(QSystemTrayIcon::Trigger);
        QVERIFY(window->isVisible());
    }

    void appMessageOnAVisibleWindowLeavesItAsItIs() {
        TernBox* window = TernBox::instance();
        window->onActivate();
        QTRY_VERIFY(window->isVisible() && !window->isMinimized());
        window->onAppMessage(QStringLiteral("activate window"));
        QVERIFY(window->isVisible());
        // Gives any late state change 50 ms to happen before checking the window was not
        // minimised.
        QTest::qWait(50);
        QVERIFY(!window->isMinimized());
    }

    void closingKeepsTheProgram() {
        TernBox* window = TernBox::instance();
        window->onActivate();
        QTRY_VERIFY(window->isVisible() && !window->isMinimized());
        // close() returning false means the close was refused and the program keeps running.
        QVERIFY(!window->close());
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            QVERIFY(!window->isVisible());
        } else {
            // Without a tray the window would be lost if hidden.
            QVERIFY(window->isVisible());
            QTRY_VERIFY(window->isMinimized());
        }
    }

    void escapeDoesNothing() {
        TernBox* window = TernBox::instance();
        window->onActivate();
        QTRY_VERIFY(window->isVisible() && !window->isMinimized());
        // keyClick goes the usual way through the input system. The event sent directly below
        // shows whether the window accepts Escape itself.
        QTest::keyClick(window, Qt::Key_Escape);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(window, &escape);
        QVERIFY(escape.isAccepted());
        QVERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());
    }

    void quitFromTheTrayMenuEndsTheEventLoop() {
        TernBox* window = TernBox::instance();
        window->onActivate();
        QTRY_VERIFY(window->isVisible());
        QAction* quit = window->trayMenu()->actions().last();
        // Triggered with a zero timer, so quit runs inside the loop started below and has a loop
        // to end.
        QTimer::singleShot(0, quit, &QAction::trigger);
        QTimer giveUp;
        giveUp.setSingleShot(true);
        // If quit does not end the loop within 15 s, the loop ends with 99. The compare then fails
        // instead of hanging.
        connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        giveUp.start(15000);
        // 0 means the quit action ended the loop the ordinary way.
        QCOMPARE(QApplication::exec(), 0);
    }

    void releaseDeletesTheWindow() {
        // QPointer becomes null when the window is deleted. Being null right after release() shows
        // that the deletion happens inside the call.
        QPointer<TernBox> window = TernBox::instance();
        TernBox::release();
        QVERIFY(window.isNull());
    }

private:
    QTemporaryDir emptySkin_;
};

int main(int argc, char** argv) {
    // Keep the virtual camera of a TernBox the user runs out of reach.
    if (qEnvironmentVariableIsEmpty("TERNBOX_VCAM_SUFFIX"))
        qputenv("TERNBOX_VCAM_SUFFIX", "-apptest-" + QByteArray::number(::getpid()));
    // The pages store their settings: into a folder of this run.
    QTemporaryDir configHome;
    if (!configHome.isValid())
        return 1;
    // Set before QApplication and before the window exists, so the pages' settings and the
    // language choice go into this run's folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QApplication app(argc, argv);
    // Created after QApplication, and its emptySkin_ folder lives as long as the test object.
    TernBoxTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TernBoxTest.moc"
