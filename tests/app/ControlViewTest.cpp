// The control panel: tabs, lazily made pages, and the effect page made for the settings.
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include "ButtonSkin.h"
#include "CameraControlView.h"
#include "ControlView.h"
#include "EffectControlView.h"
#include "Legibility.h"
#include "PicControlView.h"
#include "SkinStyle.h"
#include "VideoControlView.h"

class ControlViewTest : public QObject {
    Q_OBJECT

private slots:
    // Ctrl+1 … Ctrl+5 and Ctrl+Tab switch pages; Tab reaches the page tabs, which show where the
    // focus is; Enter presses a focused tab.
    void keyboardReachesThePages() {
        ControlView view;
        view.show();
        QApplication::setActiveWindow(&view);
        QVERIFY(QTest::qWaitForWindowActive(&view));
        for (int id : {ControlView::PicPage, ControlView::VideoPage, ControlView::CameraPage}) {
            // The key is Key_1 plus the page id, so PicPage (3) is Ctrl+4 and CameraPage (0) is
            // Ctrl+1.
            QTest::keyClick(&view, Qt::Key(Qt::Key_1 + id), Qt::ControlModifier);
            QCOMPARE(view.currentPage(), id);
            QCOMPARE(view.stack()->currentWidget(), view.page(id));
        }
        // Ctrl+Tab from the camera page (0) steps to the effect page (1).
        QTest::keyClick(&view, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(view.currentPage(), int(ControlView::EffectPage));
        // Two steps back from the effect page go from 1 to 0 and then wrap to the last page,
        // record (4).
        QTest::keyClick(&view, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(view.currentPage(), int(ControlView::RecordPage));

        ButtonSkin* first = view.tab(ControlView::CameraPage);
        // Starting from the camera tab, each Tab below must land on the next tab id in order.
        first->setFocus(Qt::TabFocusReason);
        // Grabbed while another tab holds focus, for comparison with the same tab focused later.
        const QImage unfocusedOther = view.tab(ControlView::PicPage)->grab().toImage();
        for (int id = 1; id < ControlView::PageCount; ++id) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), view.tab(id));
            QVERIFY(!view.tab(id)->accessibleName().isEmpty());
        }
        // The focused tab looks different from the same tab without focus.
        view.tab(ControlView::PicPage)->setFocus(Qt::TabFocusReason);
        QVERIFY(view.tab(ControlView::PicPage)->grab().toImage() != unfocusedOther);
        // Return on a focused tab presses it and switches to its page.
        QTest::keyClick(view.tab(ControlView::PicPage), Qt::Key_Return);
        QCOMPARE(view.currentPage(), int(ControlView::PicPage));

        // On a teal button, as the record and save buttons are, the focus ring stands out too.
        QVERIFY(QDir().mkpath(emptySkin_.path() + QStringLiteral("/focus")));
        // Four states of 96 by 32 pixels side by side, all one teal, so any difference after
        // focusing comes from the focus ring alone.
        QImage strip(4 * 96, 32, QImage::Format_ARGB32);
        strip.fill(QColor(0x2C, 0xC9, 0xB0));
        QVERIFY(strip.save(emptySkin_.path() + QStringLiteral("/focus/teal.png")));
        // The name resolves against the skin root that initTestCase set to emptySkin_, so the file
        // just written is found.
        ButtonSkin button(QStringLiteral("focus/teal.png"), &view);
        button.setFocusPolicy(Qt::TabFocus);
        button.show();
        QVERIFY(button.hasImage());
        const QImage plain = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
        button.setFocus(Qt::TabFocusReason);
        QVERIFY(button.hasFocus());
        const QImage focused = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Starts at 1, the ratio of two equal colours, and keeps the largest ratio found between
        // the unfocused and focused grabs at any pixel.
        double ring = 1;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x)
                ring = std::max(
                    ring, contrastRatio(QColor(plain.pixel(x, y)), QColor(focused.pixel(x, y))));
        }
        QVERIFY2(ring >= 3.0, qPrintable(QString::number(ring)));
    }

    // QtTest runs this before every other slot, whatever order they are declared in.
    void initTestCase() {
        // The effect page stores its choices: into a folder of this run.
        QVERIFY(configHome_.isValid());
        // Set before any ControlView is built, so the effect page's stored choices land in the
        // temporary folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome_.path()));
        // The skin images are not needed to build the panel.
        QVERIFY(emptySkin_.isValid());
        SkinStyle::instance().setRoot(emptySkin_.path());
    }

    void startsOnTheCameraPage() {
        ControlView view;
        // Only the camera page exists until another tab is clicked.
        QCOMPARE(view.pageCount(), 1);
        QVERIFY(qobject_cast<CameraControlView*>(view.page(ControlView::CameraPage)));
        QCOMPARE(view.stack()->currentWidget(), view.page(ControlView::CameraPage));
        QCOMPARE(view.stack()->count(), 1);
        for (int id = 0; id < ControlView::PageCount; ++id) {
            // Each tab carries its page id in its id property.
            QCOMPARE(view.tab(id)->property("id").toInt(), id);
            QCOMPARE(view.tab(id)->isChecked(), id == ControlView::CameraPage);
        }
        // Building the panel must not leave an override cursor set.
        QVERIFY(!QApplication::overrideCursor());
    }

    void tabImages() {
        ControlView view;
        // Listed in page id order: camera, effect, video, pic, record.
        const QStringList images = {
            QStringLiteral("main/btn_camera_tab.png"), QStringLiteral("main/btn_effect_tab.png"),
            QStringLiteral("main/btn_video_tab.png"), QStringLiteral("main/btn_pic_tab.png"),
            QStringLiteral("main/btn_record_tab.png")};
        for (int id = 0; id < ControlView::PageCount; ++id)
            QCOMPARE(view.tab(id)->imageName(), images[id]);
    }

    void eachTabMakesItsPageOnce_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("pageClass");
        QTest::newRow("camera") << 0 << QStringLiteral("CameraControlView");
        QTest::newRow("effect") << 1 << QStringLiteral("EffectControlView");
        QTest::newRow("video") << 2 << QStringLiteral("VideoControlView");
        QTest::newRow("pic") << 3 << QStringLiteral("PicControlView");
        QTest::newRow("record") << 4 << QStringLiteral("RecordControlView");
    }

    void eachTabMakesItsPageOnce() {
        QFETCH(int, id);
        QFETCH(QString, pageClass);

        ControlView view;
        const int pagesBefore = view.pageCount();
        view.tab(id)->click();
        QWidget* page = view.page(id);
        QVERIFY(page);
        QCOMPARE(QString::fromLatin1(page->metaObject()->className()), pageClass);
        QCOMPARE(view.stack()->currentWidget(), page);
        // The camera page exists from the start, so its tab adds no page; any other tab adds one.
        const int expectedPages = id == ControlView::CameraPage ? pagesBefore : pagesBefore + 1;
        QCOMPARE(view.pageCount(), expectedPages);

        // Away and back again: the same page, nothing new.
        view.tab(id == 0 ? 1 : 0)->click();
        view.tab(id)->click();
        view.tab(id)->click();
        QCOMPARE(view.page(id), page);
        QCOMPARE(view.stack()->currentWidget(), page);
        // Either the camera page plus the tested one, or the camera plus effect when the camera is
        // tested: two pages in both cases.
        QCOMPARE(view.pageCount(), 2);
        QCOMPARE(view.stack()->count(), 2);
        int pagesOfClass = 0;
        // Counts by class name among all child widgets, so a second page of the class left off the
        // stack would also be caught.
        for (QWidget* child : view.findChildren<QWidget*>())
            pagesOfClass += QString::fromLatin1(child->metaObject()->className()) == pageClass;
        QCOMPARE(pagesOfClass, 1);
        for (int other = 0; other < ControlView::PageCount; ++other)
            QCOMPARE(view.tab(other)->isChecked(), other == id);
        QVERIFY(!QApplication::overrideCursor());
    }

    // A screen reader runs a tab's accessible action, which toggles the checkable button
    // instead of clicking it: the page must open all the same, and the tab in view stays on.
    void accessibleActionOpensThePage() {
        ControlView view;
        view.show();
        // Ends on the camera page, which exists from the start, after two pages that are made on
        // demand.
        for (int id : {ControlView::VideoPage, ControlView::RecordPage, ControlView::CameraPage}) {
            QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(view.tab(id));
            QVERIFY(tab && tab->actionInterface());
            const QStringList actions = tab->actionInterface()->actionNames();
            QVERIFY2(!actions.isEmpty(), "the tab offers no action");
            // Runs the first action offered, whatever its name.
            tab->actionInterface()->doAction(actions.first());
            // QTRY_ waits, since the action may take effect through the event loop.
            QTRY_COMPARE(view.stack()->currentWidget(), view.page(id));
            for (int other = 0; other < ControlView::PageCount; ++other)
                QCOMPARE(view.tab(other)->isChecked(), other == id);
            QVERIFY(tab->state().checked);

            // Toggling the tab of the page in view leaves it as it is.
            tab->actionInterface()->doAction(actions.first());
            // On a plain checkable button a second toggle would uncheck it; here the tab must stay
            // checked and its page stay shown.
            QCOMPARE(view.stack()->currentWidget(), view.page(id));
            QVERIFY(view.tab(id)->isChecked());
        }
    }

    void loadFromDbMakesTheEffectPageWithoutShowingIt() {
        ControlView view;
        QWidget* camera = view.page(ControlView::CameraPage);
        QVERIFY(!view.page(ControlView::EffectPage));

        // Builds the effect page and adds it to the stack, but leaves the camera page current and
        // the camera tab checked.
        view.loadFromDb();
        auto* effect = qobject_cast<EffectControlView*>(view.page(ControlView::EffectPage));
        QVERIFY(effect);
        QCOMPARE(view.stack()->indexOf(effect) >= 0, true);
        QCOMPARE(view.stack()->currentWidget(), camera);
        QVERIFY(view.tab(ControlView::CameraPage)->isChecked());
        QVERIFY(!view.tab(ControlView::EffectPage)->isChecked());

        // A second load and a later click use that same page.
        view.loadFromDb();
        // The second load and the click both find the page already made, so the stack still holds
        // two.
        view.tab(ControlView::EffectPage)->click();
        QCOMPARE(view.page(ControlView::EffectPage), effect);
        QCOMPARE(view.stack()->currentWidget(), effect);
        QCOMPARE(view.stack()->count(), 2);
    }

    void loadFromDbKeepsAnEffectPageOpenedBefore() {
        ControlView view;
        view.tab(ControlView::EffectPage)->click();
        QWidget* effect = view.page(ControlView::EffectPage);
        // Loading after the effect page is open and shown must reuse it and leave it shown.
        view.loadFromDb();
        QCOMPARE(view.page(ControlView::EffectPage), effect);
        QCOMPARE(view.stack()->count(), 2);
        QCOMPARE(view.stack()->currentWidget(), effect);
    }

private:
    // Both folders belong to this run: one is an empty skin root, the other the config home. Both
    // are removed with the test object.
    QTemporaryDir emptySkin_;
    QTemporaryDir configHome_;
};

QTEST_MAIN(ControlViewTest)
#include "ControlViewTest.moc"
