// The control panel: tabs, lazily made pages, and the effect page made for the settings.
#include <QApplication>
#include <QFile>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include "ButtonSkin.h"
#include "CameraControlView.h"
#include "ControlView.h"
#include "EffectControlView.h"
#include "PicControlView.h"
#include "RecordControlView.h"
#include "SkinStyle.h"
#include "VideoControlView.h"

class ControlViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The effect page stores its choices: into a folder of this run.
        QVERIFY(configHome_.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome_.path()));
        // The skin images are not needed to build the panel.
        QVERIFY(emptySkin_.isValid());
        SkinStyle::instance().setRoot(emptySkin_.path());
    }

    void startsOnTheCameraPage() {
        ControlView view;
        QCOMPARE(view.pageCount(), 1);
        QVERIFY(qobject_cast<CameraControlView*>(view.page(ControlView::CameraPage)));
        QCOMPARE(view.stack()->currentWidget(), view.page(ControlView::CameraPage));
        QCOMPARE(view.stack()->count(), 1);
        for (int id = 0; id < ControlView::PageCount; ++id) {
            QCOMPARE(view.tab(id)->property("id").toInt(), id);
            QCOMPARE(view.tab(id)->isChecked(), id == ControlView::CameraPage);
        }
        QVERIFY(!QApplication::overrideCursor());
    }

    void tabImages() {
        ControlView view;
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
        const int expectedPages = id == ControlView::CameraPage ? pagesBefore : pagesBefore + 1;
        QCOMPARE(view.pageCount(), expectedPages);

        // Away and back again: the same page, nothing new.
        view.tab(id == 0 ? 1 : 0)->click();
        view.tab(id)->click();
        view.tab(id)->click();
        QCOMPARE(view.page(id), page);
        QCOMPARE(view.stack()->currentWidget(), page);
        QCOMPARE(view.pageCount(), 2);
        QCOMPARE(view.stack()->count(), 2);
        int pagesOfClass = 0;
        for (QWidget* child : view.findChildren<QWidget*>())
            pagesOfClass += QString::fromLatin1(child->metaObject()->className()) == pageClass;
        QCOMPARE(pagesOfClass, 1);
        for (int other = 0; other < ControlView::PageCount; ++other)
            QCOMPARE(view.tab(other)->isChecked(), other == id);
        QVERIFY(!QApplication::overrideCursor());
    }

    void loadFromDbMakesTheEffectPageWithoutShowingIt() {
        ControlView view;
        QWidget* camera = view.page(ControlView::CameraPage);
        QVERIFY(!view.page(ControlView::EffectPage));

        view.loadFromDb();
        auto* effect = qobject_cast<EffectControlView*>(view.page(ControlView::EffectPage));
        QVERIFY(effect);
        QCOMPARE(view.stack()->indexOf(effect) >= 0, true);
        QCOMPARE(view.stack()->currentWidget(), camera);
        QVERIFY(view.tab(ControlView::CameraPage)->isChecked());
        QVERIFY(!view.tab(ControlView::EffectPage)->isChecked());

        // A second load and a later click use that same page.
        view.loadFromDb();
        view.tab(ControlView::EffectPage)->click();
        QCOMPARE(view.page(ControlView::EffectPage), effect);
        QCOMPARE(view.stack()->currentWidget(), effect);
        QCOMPARE(view.stack()->count(), 2);
    }

    void loadFromDbKeepsAnEffectPageOpenedBefore() {
        ControlView view;
        view.tab(ControlView::EffectPage)->click();
        QWidget* effect = view.page(ControlView::EffectPage);
        view.loadFromDb();
        QCOMPARE(view.page(ControlView::EffectPage), effect);
        QCOMPARE(view.stack()->count(), 2);
        QCOMPARE(view.stack()->currentWidget(), effect);
    }

private:
    QTemporaryDir emptySkin_;
    QTemporaryDir configHome_;
};

QTEST_MAIN(ControlViewTest)
#include "ControlViewTest.moc"
