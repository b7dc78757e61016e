// Window chrome, skinned buttons and the skin cache.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "ButtonSkin.h"
#include "CustomDialog.h"
#include "CustomShowDialog.h"
#include "SkinStyle.h"

namespace {

// One colour per state slice, in the order the rows expect: 0 normal, 1 hover, 2 pressed, 3
// disabled or selected.
const QColor kStateColors[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};

// A dialog that decides itself whether a tray exists.
class TrayDialog : public CustomShowDialog {
public:
    explicit TrayDialog(bool tray) : tray_(tray) {}

protected:
    // Overrides the tray query so each row decides whether a tray exists, whatever desktop runs
    // the test.
    bool systemTrayAvailable() const override { return tray_; }

private:
    bool tray_;
};

// Builds the event from a global point mapped into the widget, as a real mouse gives both. The
// changing button is always left; held names the buttons still down, which is NoButton on release.
void sendMouse(QWidget& widget, QEvent::Type type, const QPoint& global, Qt::MouseButtons held) {
    const QPointF local = widget.mapFromGlobal(QPointF(global));
    QMouseEvent event(type, local, QPointF(global), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void drag(QWidget& widget, const QPoint& pressOffset, const QPoint& delta) {
    // pos() of a top-level window is its screen position, so the offset counts from the window's
    // top-left corner.
    const QPoint pressAt = widget.pos() + pressOffset;
    // Press, one move, release: the move has the left button held, so a dialog that tracks drags
    // sees a drag of exactly delta.
    sendMouse(widget, QEvent::MouseButtonPress, pressAt, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseMove, pressAt + delta, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, pressAt + delta, Qt::NoButton);
}

}  // namespace

class CustomDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The strip is written once for the whole run. init points the skin at the empty folder
        // before each test, and tests that want images point it back here.
        QVERIFY(skinDir_.isValid());
        QVERIFY(QDir(skinDir_.path()).mkpath(QStringLiteral("main")));
        // A four-state strip: 4 x (10 x 8) pixels in the state colours.
        QImage strip(40, 8, QImage::Format_ARGB32);
        QPainter painter(&strip);
        for (int state = 0; state < 4; ++state)
            painter.fillRect(state * 10, 0, 10, 8, kStateColors[state]);
        // Painting ends before saving, so the painter no longer holds the image.
        painter.end();
        QVERIFY(strip.save(skinDir_.filePath(QStringLiteral("main/strip.png"))));
        QVERIFY(emptyDir_.isValid());
    }

    // Each test starts without skin images, so a ButtonSkin built without changing the root finds
    // none.
    void init() { SkinStyle::instance().setRoot(emptyDir_.path()); }

    void skinStyleCachesByName() {
        SkinStyle& skin = SkinStyle::instance();
        skin.setRoot(skinDir_.path());
        QCOMPARE(skin.skinPath(QStringLiteral("main/strip.png")),
                 skinDir_.path() + QStringLiteral("/main/strip.png"));
        const QPixmap first = skin.pixmap(QStringLiteral("main/strip.png"));
        QCOMPARE(first.size(), QSize(40, 8));
        // Equal cache keys mean the second lookup returned the same pixmap instead of loading it
        // again.
        QCOMPARE(skin.pixmap(QStringLiteral("main/strip.png")).cacheKey(), first.cacheKey());
        // A missing file gives a null pixmap; asking twice checks that the second lookup behaves
        // like the first.
        QVERIFY(skin.pixmap(QStringLiteral("main/none.png")).isNull());
        QVERIFY(skin.pixmap(QStringLiteral("main/none.png")).isNull());

        // A new root forgets what the old one held.
        skin.setRoot(emptyDir_.path());
        // The strip was loaded under the old root, but the new root lacks it, so a null pixmap
        // shows the old entries were dropped.
        QVERIFY(skin.pixmap(QStringLiteral("main/strip.png")).isNull());
    }

    void buttonSkinTakesOneStateSize() {
        SkinStyle::instance().setRoot(skinDir_.path());
        ButtonSkin button(QStringLiteral("main/strip.png"));
        QVERIFY(button.hasImage());
        // The 40-pixel strip holds four states, so one state is 40 / 4 = 10 pixels wide and 8
        // high. Equal minimum and maximum sizes fix the button at that size.
        QCOMPARE(button.size(), QSize(10, 8));
        QCOMPARE(button.minimumSize(), button.maximumSize());
    }

    void buttonSkinPaintsItsState_data() {
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("down");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<int>("state");

        // Rules the rows encode: disabled wins over hover, pressed wins over hover, and a checked
        // checkable tab shows slice 3 even under the mouse.
        QTest::newRow("normal") << false << true << false << false << false << 0;
        QTest::newRow("hover") << false << true << false << false << true << 1;
        QTest::newRow("pressed") << false << true << true << false << true << 2;
        QTest::newRow("disabled") << false << false << false << false << false << 3;
        QTest::newRow("disabled under mouse") << false << false << false << false << true << 3;
        QTest::newRow("tab normal") << true << true << false << false << false << 0;
        QTest::newRow("tab hover") << true << true << false << false << true << 1;
        QTest::newRow("tab pressed") << true << true << true << false << true << 2;
        QTest::newRow("tab selected") << true << true << false << true << false << 3;
        QTest::newRow("tab selected hover") << true << true << false << true << true << 3;
    }

    void buttonSkinPaintsItsState() {
        QFETCH(bool, checkable);
        QFETCH(bool, enabled);
        QFETCH(bool, down);
        QFETCH(bool, checked);
        QFETCH(bool, hovered);
        QFETCH(int, state);

        SkinStyle::instance().setRoot(skinDir_.path());
        ButtonSkin button(QStringLiteral("main/strip.png"));
        button.setCheckable(checkable);
        button.setChecked(checked);
        button.setEnabled(enabled);
        button.setDown(down);
        // Sets the under-mouse flag directly, without moving a real pointer.
        button.setAttribute(Qt::WA_UnderMouse, hovered);

        QCOMPARE(button.stateIndex(), state);
        const QImage painted = button.grab().toImage();
        QCOMPARE(painted.size(), QSize(10, 8));
        // The centre and two opposite corners all read the chosen slice's colour, so one 10 by 8
        // slice covers the whole button.
        QCOMPARE(painted.pixelColor(5, 4), kStateColors[state]);
        QCOMPARE(painted.pixelColor(0, 0), kStateColors[state]);
        QCOMPARE(painted.pixelColor(9, 7), kStateColors[state]);
    }

    void buttonSkinWithoutImageStillWorks() {
        // init pointed the skin at the empty folder, so no image is found.
        ButtonSkin button(QStringLiteral("main/strip.png"));
        QVERIFY(!button.hasImage());
        // Without an image the size is not fixed, yet the button still paints and emits clicked
        // once per click.
        QVERIFY(button.minimumSize() != button.maximumSize());
        QVERIFY(!button.grab().isNull());
        QSignalSpy clicked(&button, &QPushButton::clicked);
        button.click();
        QCOMPARE(clicked.count(), 1);
    }

    void showDialogFrame() {
        CustomShowDialog dialog;
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        // The test pins 8-pixel margins on every side and a 40-pixel title by default; there is no
        // minimise button until one is asked for.
        QCOMPARE(dialog.contentsMargins(), QMargins(8, 8, 8, 8));
        QCOMPARE(dialog.titleHeight(), 40);
        QVERIFY(!dialog.isMinimizeVisible());
        QVERIFY(dialog.contentsLayout());
    }

    void closeKeepsOrClosesTheWindow_data() {
        QTest::addColumn<bool>("closeHides");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("closeAccepted");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<bool>("stillListed");

        // Worked through the rows: a plain dialog accepts the close, hides and leaves the open
        // list. One that hides on close refuses and stays listed. It is hidden when a tray exists,
        // and stays visible but minimised when none does.
        QTest::newRow("plain, tray") << false << true << true << false << false << false;
        QTest::newRow("plain, no tray") << false << false << true << false << false << false;
        QTest::newRow("hides, tray") << true << true << false << false << false << true;
        QTest::newRow("hides, no tray") << true << false << false << true << true << true;
    }

    void closeKeepsOrClosesTheWindow() {
        QFETCH(bool, closeHides);
        QFETCH(bool, tray);
        QFETCH(bool, closeAccepted);
        QFETCH(bool, visible);
        QFETCH(bool, minimized);
        QFETCH(bool, stillListed);

        TrayDialog dialog(tray);
        dialog.resize(300, 200);
        dialog.setCloseHides(closeHides);
        dialog.showDialog();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(CustomDialog::openDialogs().contains(&dialog));

        // close() returns whether the close event was accepted.
        QCOMPARE(dialog.close(), closeAccepted);
        QCOMPARE(dialog.isVisible(), visible);
        // QTRY_ because the window system may report the minimised state later.
        QTRY_COMPARE(dialog.isMinimized(), minimized);
        QCOMPARE(CustomDialog::openDialogs().contains(&dialog), stillListed);
    }

    void quitClosesAWindowThatHidesOnClose_data() {
        QTest::addColumn<bool>("tray");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }

    // Qt 6 closes every window before it quits and gives up when one refuses.
    void quitClosesAWindowThatHidesOnClose() {
        QFETCH(bool, tray);
        TrayDialog dialog(tray);
        dialog.resize(300, 200);
        dialog.setCloseHides(true);
        dialog.showDialog();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // With zero delay, the quit is requested as soon as exec below runs the event loop.
        QTimer::singleShot(0, &dialog, [] { QCoreApplication::quit(); });
        QTimer giveUp;
        giveUp.setSingleShot(true);
        // If the dialog's refusal blocked the quit, this ends the loop with 99 after ten seconds,
        // so the compare fails instead of the run hanging.
        connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        giveUp.start(10000);
        // 0 means the quit went through, so the dialog that hides on close let itself be closed.
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!dialog.isVisible());

        // Afterwards closing hides again.
        dialog.showDialog();
        // After the quit, the dialog refuses closes again.
        QVERIFY(!dialog.close());
    }

    void closeButtonAndMinimizeButton() {
        TrayDialog dialog(false);
        dialog.resize(300, 200);
        dialog.setMinimizeVisible(true);
        dialog.showDialog();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.isMinimizeVisible());

        // Minimise and restore are both waited for with QTRY_, as the window system acts later.
        dialog.minimizeButton()->click();
        QTRY_VERIFY(dialog.isMinimized());
        dialog.showNormal();
        QTRY_VERIFY(!dialog.isMinimized());

        dialog.closeButton()->click();
        QVERIFY(!dialog.isVisible());
    }

    void escapeClosesDialogsButNotTheMainWindow() {
        TrayDialog plain(true);
        plain.resize(300, 200);
        plain.showDialog();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        // Escape on a dialog that does not hide on close closes it.
        QTest::keyClick(&plain, Qt::Key_Escape);
        QVERIFY(!plain.isVisible());

        // A window that hides on close (the main window) stays where it is.
        TrayDialog dialog(true);
        dialog.setCloseHides(true);
        dialog.resize(300, 200);
        dialog.showDialog();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // Sent directly so the accepted flag can be read afterwards: the dialog takes Escape but
        // neither hides nor closes.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QVERIFY(QApplication::sendEvent(&dialog, &escape));
        QVERIFY(escape.isAccepted());
        QVERIFY(dialog.isVisible());

        // Other keys take the ordinary way, which a plain widget does not accept.
        QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        // Other keys reach the default handling, which leaves the event unaccepted.
        QApplication::sendEvent(&dialog, &other);
        QVERIFY(!other.isAccepted());
    }

    void dragMovesOnlyFromTheTitleArea_data() {
        QTest::addColumn<QPoint>("pressOffset");
        QTest::addColumn<bool>("moves");

        // The window is 300 x 200 and its title area 34 pixels high; both bounds exclusive.
        QTest::newRow("inside, near the corner") << QPoint(1, 1) << true;
        QTest::newRow("inside, last title row") << QPoint(150, 33) << true;
        QTest::newRow("inside, last column") << QPoint(299, 10) << true;
        // Column 0, column 300 and row 0 lie on the window's edge and start no move, and neither
        // does any point at row 34 or below.
        QTest::newRow("left edge") << QPoint(0, 10) << false;
        QTest::newRow("right edge") << QPoint(300, 10) << false;
        QTest::newRow("top edge") << QPoint(10, 0) << false;
        QTest::newRow("first row below the title") << QPoint(10, 34) << false;
        QTest::newRow("body") << QPoint(150, 120) << false;
        QTest::newRow("left of the window") << QPoint(-5, 10) << false;
    }

    void dragMovesOnlyFromTheTitleArea() {
        QFETCH(QPoint, pressOffset);
        QFETCH(bool, moves);

        CustomShowDialog dialog;
        // 34 rather than the default 40, so the row-34 case lies just below the title.
        dialog.setTitleHeight(34);
        dialog.resize(300, 200);
        dialog.move(100, 100);
        dialog.showDialog();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Read after showing, because the window system may have placed the window somewhere other
        // than 100, 100.
        const QPoint start = dialog.pos();
        const QPoint delta(25, 15);

        drag(dialog, pressOffset, delta);
        // A drag from the title moves the window by exactly delta (25, 15); from anywhere else it
        // stays put.
        QCOMPARE(dialog.pos(), moves ? start + delta : start);
    }

    void moveWithoutPressDoesNothing() {
        CustomShowDialog dialog;
        dialog.setTitleHeight(34);
        dialog.resize(300, 200);
        dialog.move(100, 100);
        dialog.showDialog();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        drag(dialog, QPoint(20, 10), QPoint(30, 30));
        const QPoint afterDrag = dialog.pos();
        // The release forgot the press; a later move alone must not drag.
        sendMouse(dialog, QEvent::MouseMove, afterDrag + QPoint(60, 10), Qt::LeftButton);
        QCOMPARE(dialog.pos(), afterDrag);
    }

    void maximisedWindowIsNotMoved() {
        CustomShowDialog dialog;
        dialog.setTitleHeight(34);
        dialog.resize(300, 200);
        dialog.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(dialog.isMaximized());
        const QPoint start = dialog.pos();

        // Dragging the title of a maximised window leaves its position unchanged.
        drag(dialog, QPoint(20, 10), QPoint(30, 30));
        QCOMPARE(dialog.pos(), start);
    }

    void execReturnsTheDoneValue() {
        CustomShowDialog dialog;
        dialog.resize(300, 200);
        int nested = 0;
        // Runs inside the first exec's loop: a second exec while one is running returns -1 at
        // once, and done(7) then ends the outer one.
        QTimer::singleShot(0, &dialog, [&] {
            nested = dialog.exec();
            dialog.done(7);
        });
        QCOMPARE(dialog.exec(), 7);
        QCOMPARE(nested, -1);
        QVERIFY(!dialog.isVisible());
        // Once exec returns, the modality is back to non-modal.
        QCOMPARE(dialog.windowModality(), Qt::NonModal);
        // A modal dialog is not one of the open dialogs.
        QVERIFY(!CustomDialog::openDialogs().contains(&dialog));
    }

    void hidingEndsExec() {
        CustomShowDialog dialog;
        dialog.resize(300, 200);
        // Hiding alone ends exec with 0, as no done value was set.
        QTimer::singleShot(0, &dialog, [&] { dialog.hide(); });
        QCOMPARE(dialog.exec(), 0);
    }

    void minimisingDoesNotEndExec() {
        CustomShowDialog dialog;
        dialog.resize(300, 200);
        bool stillRunning = false;
        // Minimised at once; exec must still be running 200 ms later for 3, the done value, to be
        // what it returns.
        QTimer::singleShot(0, &dialog, [&] { dialog.minimizeDialog(); });
        QTimer::singleShot(200, &dialog, [&] {
            stillRunning = true;
            dialog.done(3);
        });
        QCOMPARE(dialog.exec(), 3);
        QVERIFY(stillRunning);
    }

    void openDialogListing() {
        // Counted relative to the start, since other dialogs of this run may still be listed.
        const qsizetype before = CustomDialog::openDialogs().size();
        auto* dialog = new CustomShowDialog;
        // Showing twice lists the dialog once, and deleting it removes it from the list without a
        // close.
        dialog->showDialog();
        dialog->showDialog();
        QCOMPARE(CustomDialog::openDialogs().size(), before + 1);
        delete dialog;
        QCOMPARE(CustomDialog::openDialogs().size(), before);
    }

private:
    QTemporaryDir skinDir_;
    QTemporaryDir emptyDir_;
};

QTEST_MAIN(CustomDialogTest)
#include "CustomDialogTest.moc"
