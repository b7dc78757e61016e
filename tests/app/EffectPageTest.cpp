// The effect page's skin looks and pendants: choosing, clearing and removing through the page's
// own lists and buttons, what reaches the process-wide pump, what is stored and restored, and
// how keyboard and screen-reader users reach it.
#include <unistd.h>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "BackgroundView.h"
#include "ButtonSkin.h"
#include "CaptionView.h"
#include "ColourButton.h"
#include "EffectChoice.h"
#include "EffectControlView.h"
#include "EffectItemClicks.h"
#include "EffectItemList.h"
#include "FramePump.h"
#include "GifMixerEffect.h"
#include "PrettifyOptItem.h"
#include "PrettifyOptList.h"
#include "PrettifyPendantView.h"
#include "SettingsStore.h"
#include "SkinColorEffect.h"
#include "SkinStyle.h"
#include "TextMixerEffect.h"

namespace {

// Walks the pump's effects in its order and keeps those of type Effect; an empty vector means the
// page put none of that kind in the pump.
template <typename Effect>
std::vector<Effect*> effectsInPump() {
    std::vector<Effect*> found;
    for (VideoEffect* effect : FramePump::instance().effects())
        if (auto* typed = dynamic_cast<Effect*>(effect))
            found.push_back(typed);
    return found;
}

// The names of the chosen-effects lines in row order, used to compare what the page lists against
// what was clicked.
QStringList lineNames(PrettifyOptList* list) {
    QStringList names;
    for (int row = 0; row < list->count(); ++row)
        names.append(list->line(row)->name());
    return names;
}

// What the store loads for section n; tests read it with toInt() or check isNull() for a cleared
// choice.
QVariant storedSection(int n) {
    QVariant value;
    SettingsStore::instance().loadSection(n, value);
    return value;
}

// The page as the panel holds it, in a window of the panel's page size, its stored choices read.
struct ShownView {
    // Owned here, so the view is destroyed when the ShownView goes out of scope, which is when
    // cleanup expects its effects to have left the pump.
    std::unique_ptr<PrettifyPendantView> view;

    // Shown at 314x480 so the lists are laid out and list entries have on-screen rectangles for
    // clickEntry to click.
    ShownView() : view(std::make_unique<PrettifyPendantView>()) {
        view->resize(314, 480);
        view->show();
    }
    // Waits up to ten seconds for the pendant list to arrive; returns false on timeout, which
    // callers turn into a failure with QVERIFY.
    bool ready() {
        return QTest::qWaitFor([&] { return view->arePendantsRead(); }, 10000);
    }
    PrettifyPendantView* operator->() const { return view.get(); }
};

}  // namespace

// init and cleanup run around each test function, so every test starts from empty stored sections
// and the real skin folder.
class EffectPageTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void skinLooksAreTheNineInPresetOrder();
    void pendantsAreTheSkinsGifsWithThumbnails();
    void choosingLooks_data();
    void choosingLooks();
    void clearRemovesBothAndTheNextLookReusesTheEffect();
    void removingALineDropsOnlyItsOwnKind_data();
    void removingALineDropsOnlyItsOwnKind();
    void choosingAnotherPendantReplacesItsEffect();
    void pendantFolderCases_data();
    void pendantFolderCases();
    void storedChoices_data();
    void storedChoices();
    void choicesSurviveTheViewAndComeBack();
    void leavingBeforeThePendantsAreReadKeepsTheStoredPendant();
    void keyboardChoosesAndRemoves();
    void pageButtonsShowTheirSubPages();
    void tabFollowsReadingOrder();
    void everyControlHasANameAndATip();

private:
    // Both helpers look only at the process-wide pump, not at the view, so they also catch effects
    // a view left behind.
    std::vector<GifMixerEffect*> pendantEffects() { return effectsInPump<GifMixerEffect>(); }
    std::vector<SkinColorEffect*> skinEffects() { return effectsInPump<SkinColorEffect>(); }
};

// Sections 0 to 2 are stored as null so no test sees a choice another test stored; the skin root
// is reset because pendantFolderCases points it at a temporary folder.
void EffectPageTest::init() {
    SettingsStore& store = SettingsStore::instance();
    for (int n = 0; n <= 2; ++n)
        store.saveSection(n, QVariant());
    SkinStyle::instance().setRoot(QCoreApplication::applicationDirPath() + QStringLiteral("/skin"));
}

// A view left alive, or one that does not remove its effects when destroyed, fails the test that
// made it here.
void EffectPageTest::cleanup() {
    // Every view takes its effects with it.
    QVERIFY(FramePump::instance().effects().empty());
}

// Checks each of the nine look entries' name, icon and stored choice, whose index must equal its
// row.
void EffectPageTest::skinLooksAreTheNineInPresetOrder() {
    ShownView view;
    const QStringList expected = {"自然美白", "深度美白", "自然美肤", "唯美", "清新",
                                  "亮度提升", "妖姬",     "暧昧",     "魅惑"};
    EffectItemList* looks = view->skinLookList();
    QCOMPARE(looks->count(), expected.size());
    for (int row = 0; row < looks->count(); ++row) {
        QCOMPARE(looks->item(row)->text(), expected[row]);
        QVERIFY2(!looks->item(row)->icon().isNull(), qPrintable(expected[row]));
        const EffectChoice choice = looks->valueAt(row).value<EffectChoice>();
        QCOMPARE(choice.kind, EffectChoice::SkinLook);
        QCOMPARE(choice.index, row);
    }
    // The look list is the one shown first, and the clear button carries its image name and an id
    // property of 0.
    QCOMPARE(view->shownList(), int(PrettifyPendantView::SkinLookList));
    QCOMPARE(view->clearButton()->imageName(), QStringLiteral("effect/btn_clear.png"));
    QCOMPARE(view->clearButton()->property("id").toInt(), 0);
}

// The pendant list must match the skin folder's .gif files in name order, each shown by its base
// name and mapped to its absolute path.
void EffectPageTest::pendantsAreTheSkinsGifsWithThumbnails() {
    ShownView view;
    QVERIFY(view.ready());
    QDir folder(PrettifyPendantView::pendantFolder());
    const QStringList gifs = folder.entryList({"*.gif"}, QDir::Files, QDir::Name);
    // At least two files, so the order check compares more than one entry.
    QVERIFY(gifs.size() >= 2);
    EffectItemList* pendants = view->pendantList();
    QCOMPARE(pendants->count(), gifs.size());
    for (int row = 0; row < gifs.size(); ++row) {
        QCOMPARE(pendants->item(row)->text(), QFileInfo(gifs[row]).completeBaseName());
        QCOMPARE(view->pendantPath(row), folder.absoluteFilePath(gifs[row]));
        // The first frame shows: the thumbnail is not one flat colour.
        const QImage thumbnail = pendants->item(row)->icon().pixmap(80, 60).toImage();
        QVERIFY(!thumbnail.isNull());
        QSet<QRgb> colours;
        for (int y = 0; y < thumbnail.height(); y += 2)
            for (int x = 0; x < thumbnail.width(); x += 2)
                colours.insert(thumbnail.pixel(x, y));
        QVERIFY2(colours.size() > 3, qPrintable(gifs[row]));
    }
}

// Each row is the names clicked in turn and the preset expected afterwards, which is the row of
// the last name: row 3 for one, row 6 for the enchantress twice, row 0 after going back.
void EffectPageTest::choosingLooks_data() {
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("preset");
    QTest::newRow("one") << QStringList{"唯美"} << 3;
    QTest::newRow("brighten then enchantress") << QStringList{"亮度提升", "妖姬"} << 6;
    QTest::newRow("the chosen one again") << QStringList{"妖姬", "妖姬"} << 6;
    QTest::newRow("back and forth") << QStringList{"自然美白", "魅惑", "自然美白"} << 0;
}

void EffectPageTest::choosingLooks() {
    QFETCH(QStringList, clicks);
    QFETCH(int, preset);
    ShownView view;
    EffectItemList* looks = view->skinLookList();
    SkinColorEffect* first = nullptr;
    for (const QString& name : clicks) {
        clickEntry(looks, rowNamed(looks, name));
        // Set on the first click and kept, so every later click is checked against that first
        // effect object.
        first = first ? first : view->skinEffect();
        // One effect object for the page's whole life.
        QCOMPARE(view->skinEffect(), first);
    }
    QCOMPARE(view->chosenSkinLook(), preset);
    QCOMPARE(looks->chosenRow(), preset);
    QVERIFY(first);
    QCOMPARE(first->preset(), preset);
    // Exactly one skin effect in the pump, however many clicks came before.
    QCOMPARE(skinEffects(), std::vector<SkinColorEffect*>{first});
    QCOMPARE(first->orderKey(), VideoEffect::CameraOnlyKey);
    // One line only, named after the last click, since a new look replaces the old line.
    QCOMPARE(lineNames(view->chosenList()), QStringList{clicks.last()});
    QCOMPARE(view->chosenList()->values().front().value<EffectChoice>(),
             (EffectChoice{EffectChoice::SkinLook, preset}));
}

// Chooses look 5 and pendant 1, clears both, then chooses look 5 again.
void EffectPageTest::clearRemovesBothAndTheNextLookReusesTheEffect() {
    ShownView view;
    QVERIFY(view.ready());
    clickEntry(view->skinLookList(), 5);
    // The pendant entries live on the other list, which has to be shown before clickEntry can
    // click into its viewport.
    view->showList(PrettifyPendantView::PendantList);
    clickEntry(view->pendantList(), 1);
    SkinColorEffect* skin = view->skinEffect();
    QCOMPARE(view->chosenList()->lineCount(), 2);
    QCOMPARE(pendantEffects().size(), size_t(1));

    view->clearButton()->click();
    QCOMPARE(view->chosenList()->lineCount(), 0);
    QCOMPARE(view->chosenSkinLook(), -1);
    QCOMPARE(view->chosenPendant(), -1);
    QCOMPARE(view->skinLookList()->chosenRow(), -1);
    QCOMPARE(view->pendantList()->chosenRow(), -1);
    QVERIFY(FramePump::instance().effects().empty());

    view->showList(PrettifyPendantView::SkinLookList);
    clickEntry(view->skinLookList(), 5);
    // After clearing, the page reuses the skin effect object it made before rather than making a
    // new one.
    QCOMPARE(view->skinEffect(), skin);
    QCOMPARE(skinEffects(), std::vector<SkinColorEffect*>{skin});
    QCOMPARE(skin->preset(), 5);
    QCOMPARE(view->chosenList()->lineCount(), 1);
    // The pendant came back only when asked for.
    QVERIFY(pendantEffects().empty());
}

// Each row gives the index chosen for both the look and the pendant, which of the two to remove,
// and whether by the Delete key or the line's close button.
void EffectPageTest::removingALineDropsOnlyItsOwnKind_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("removePendant");
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("pendant 1 beside look 1, close button") << 1 << true << false;
    QTest::newRow("look 0 beside pendant 0, close button") << 0 << false << false;
    QTest::newRow("pendant 0 beside look 0, Delete key") << 0 << true << true;
}

void EffectPageTest::removingALineDropsOnlyItsOwnKind() {
    QFETCH(int, index);
    QFETCH(bool, removePendant);
    QFETCH(bool, byKeyboard);
    ShownView view;
    QVERIFY(view.ready());
    clickEntry(view->skinLookList(), index);
    view->showList(PrettifyPendantView::PendantList);
    clickEntry(view->pendantList(), index);
    SkinColorEffect* skin = view->skinEffect();
    GifMixerEffect* pendant = view->pendantEffect();
    QVERIFY(skin && pendant);

    PrettifyOptList* chosen = view->chosenList();
    const EffectChoice target{removePendant ? EffectChoice::Pendant : EffectChoice::SkinLook,
                              index};
    // The row is looked up by value instead of assumed, since the test does not fix where the look
    // and pendant lines sit; indexOf gives -1 when the line is missing.
    const int row = int(chosen->values().indexOf(QVariant::fromValue(target)));
    QVERIFY(row >= 0);
    if (byKeyboard) {
        chosen->setFocus();
        chosen->setCurrentRow(row);
        QTest::keyClick(chosen, Qt::Key_Delete);
    } else {
        ButtonSkin* close = chosen->line(row)->closeButton();
        QTest::mouseClick(close, Qt::LeftButton);
    }
    // One line of the other kind must remain, with the same index, and its effect in the pump must
    // be the very object chosen before.
    QCOMPARE(chosen->lineCount(), 1);
    const EffectChoice left = chosen->values().front().value<EffectChoice>();
    QCOMPARE(left.kind, removePendant ? EffectChoice::SkinLook : EffectChoice::Pendant);
    QCOMPARE(left.index, index);
    if (removePendant) {
        QVERIFY(!view->pendantEffect());
        QCOMPARE(view->chosenPendant(), -1);
        QCOMPARE(view->pendantList()->chosenRow(), -1);
        QCOMPARE(skinEffects(), std::vector<SkinColorEffect*>{skin});
        QVERIFY(pendantEffects().empty());
        QCOMPARE(view->chosenSkinLook(), index);
    } else {
        QVERIFY(!view->skinEffect());
        QCOMPARE(view->chosenSkinLook(), -1);
        QCOMPARE(view->skinLookList()->chosenRow(), -1);
        QCOMPARE(pendantEffects(), std::vector<GifMixerEffect*>{pendant});
        QVERIFY(skinEffects().empty());
        QCOMPARE(view->chosenPendant(), index);
    }
}

void EffectPageTest::choosingAnotherPendantReplacesItsEffect() {
    ShownView view;
    QVERIFY(view.ready());
    view->showList(PrettifyPendantView::PendantList);
    // Choosing a pendant puts one effect in the pump with that entry's path and order key 10.
    clickEntry(view->pendantList(), 0);
    QCOMPARE(pendantEffects().size(), size_t(1));
    QCOMPARE(QString::fromStdWString(pendantEffects().front()->path()), view->pendantPath(0));
    QCOMPARE(pendantEffects().front()->orderKey(), 10);

    // Another pendant replaces the effect: still one in the pump, now with row 1's path, and one
    // line named after row 1.
    clickEntry(view->pendantList(), 1);
    QCOMPARE(pendantEffects().size(), size_t(1));
    QCOMPARE(QString::fromStdWString(pendantEffects().front()->path()), view->pendantPath(1));
    QCOMPARE(lineNames(view->chosenList()), QStringList{view->pendantList()->item(1)->text()});

    // The chosen pendant again: the very same effect stays.
    GifMixerEffect* kept = view->pendantEffect();
    clickEntry(view->pendantList(), 1);
    QCOMPARE(view->pendantEffect(), kept);
    QCOMPARE(view->chosenList()->lineCount(), 1);
}

void EffectPageTest::pendantFolderCases_data() {
    QTest::addColumn<QStringList>("files");  // copied skin pendants, or a name with a kind
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("empty folder") << QStringList{} << QStringList{};
    QTest::newRow("no folder") << QStringList{"<none>"} << QStringList{};
    // Expected a then b: name order, though b was copied first; notes.txt is not a .gif and
    // broken.gif is left out.
    QTest::newRow("a broken gif and a stray file")
        << QStringList{"b.gif=copy", "broken.gif=broken", "a.gif=copy", "notes.txt=copy"}
        << QStringList{"a", "b"};
}

void EffectPageTest::pendantFolderCases() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, listed);
    // The sample comes from the real folder before the skin root changes; with no gif there
    // value(0) is empty and the exists check fails.
    const QString realFolder = PrettifyPendantView::pendantFolder();
    const QString sample =
        QDir(realFolder).absoluteFilePath(QDir(realFolder).entryList({"*.gif"}).value(0));
    QVERIFY(QFile::exists(sample));

    QTemporaryDir skin;
    QVERIFY(skin.isValid());
    // Points the pendant folder into a temporary skin; init restores the real root before the next
    // test.
    SkinStyle::instance().setRoot(skin.path());
    const QString folder = PrettifyPendantView::pendantFolder();
    if (files != QStringList{"<none>"}) {
        QVERIFY(QDir().mkpath(folder));
        for (const QString& entry : files) {
            const QStringList parts = entry.split('=');
            const QString target = folder + '/' + parts[0];
            if (parts[1] == "copy") {
                QVERIFY(QFile::copy(sample, target));
            } else {
                QFile broken(target);
                QVERIFY(broken.open(QIODevice::WriteOnly));
                broken.write("GIF89a this is no picture");
                // Each broken gif must raise a warning naming its file; ignoreMessage also fails
                // the test if the warning never comes.
                QTest::ignoreMessage(QtWarningMsg,
                                     QRegularExpression("pendant left out.*" + parts[0]));
            }
        }
    }
    // A stored pendant beyond the list is dropped with a word, and nothing is chosen.
    SettingsStore::instance().saveSection(PrettifyPendantView::PendantSection, listed.size());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no pendant"));

    ShownView view;
    QVERIFY(view.ready());
    QStringList names;
    for (int row = 0; row < view->pendantList()->count(); ++row)
        names.append(view->pendantList()->item(row)->text());
    QCOMPARE(names, listed);
    QCOMPARE(view->chosenPendant(), -1);
    QVERIFY(pendantEffects().empty());
    view->showList(PrettifyPendantView::PendantList);
    auto* status = view->findChild<QLabel*>("pendantStatus");
    QVERIFY(status);
    // An empty list says why.
    QCOMPARE(status->isVisibleTo(view.view.get()), listed.isEmpty());
    view->pendantList()->setFocus();
    // Return on the focused pendant list chooses an entry when there is one and does nothing on an
    // empty list.
    QTest::keyClick(view->pendantList(), Qt::Key_Return);
    QCOMPARE(view->chosenList()->lineCount(), listed.isEmpty() ? 0 : 1);
}

// Each row gives the stored look and pendant, the choices expected after reading them and the
// warning expected; 9 is past the nine looks, and text that is no number counts as damaged without
// stopping the other section from being restored.
void EffectPageTest::storedChoices_data() {
    QTest::addColumn<QVariant>("look");
    QTest::addColumn<QVariant>("pendant");
    QTest::addColumn<int>("chosenLook");
    QTest::addColumn<int>("chosenPendant");
    QTest::addColumn<QString>("warning");
    QTest::newRow("both") << QVariant(5) << QVariant(1) << 5 << 1 << QString();
    QTest::newRow("nothing stored") << QVariant() << QVariant() << -1 << -1 << QString();
    QTest::newRow("look only, first entry") << QVariant(0) << QVariant() << 0 << -1 << QString();
    QTest::newRow("pendant only") << QVariant() << QVariant(0) << -1 << 0 << QString();
    QTest::newRow("look out of range")
        << QVariant(9) << QVariant() << -1 << -1 << QString("no skin look 9");
    QTest::newRow("pendant removed since")
        << QVariant() << QVariant(99) << -1 << -1 << QString("no pendant 99");
    QTest::newRow("damaged look") << QVariant("abc") << QVariant(1) << -1 << 1
                                  << QString("section 0 holds no index");
    QTest::newRow("damaged pendant")
        << QVariant(2) << QVariant("1x") << 2 << -1 << QString("section 1 holds no index");
}

void EffectPageTest::storedChoices() {
    QFETCH(QVariant, look);
    QFETCH(QVariant, pendant);
    QFETCH(int, chosenLook);
    QFETCH(int, chosenPendant);
    QFETCH(QString, warning);
    SettingsStore::instance().saveSection(PrettifyPendantView::SkinLookSection, look);
    SettingsStore::instance().saveSection(PrettifyPendantView::PendantSection, pendant);
    // A warning is expected only when the row names one; an unexpected warning is left unignored.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));

    ShownView view;
    QVERIFY(view.ready());
    QCOMPARE(view->chosenSkinLook(), chosenLook);
    QCOMPARE(view->chosenPendant(), chosenPendant);
    QCOMPARE(view->skinLookList()->chosenRow(), chosenLook);
    QCOMPARE(view->pendantList()->chosenRow(), chosenPendant);
    // One line per restored kind, e.g. two when both are restored and none when neither is.
    QCOMPARE(view->chosenList()->lineCount(), int(chosenLook >= 0) + int(chosenPendant >= 0));
    QCOMPARE(skinEffects().size(), size_t(chosenLook >= 0));
    if (chosenLook >= 0)
        QCOMPARE(skinEffects().front()->preset(), chosenLook);
    QCOMPARE(pendantEffects().size(), size_t(chosenPendant >= 0));
    if (chosenPendant >= 0)
        QCOMPARE(QString::fromStdWString(pendantEffects().front()->path()),
                 view->pendantPath(chosenPendant));
}

// Chooses look 7 and pendant 2 in one view, destroys it, checks what was stored, then a new view
// must restore both effects and both lines.
void EffectPageTest::choicesSurviveTheViewAndComeBack() {
    QString pendantPath;
    {
        ShownView view;
        QVERIFY(view.ready());
        clickEntry(view->skinLookList(), 7);
        view->showList(PrettifyPendantView::PendantList);
        clickEntry(view->pendantList(), 2);
        pendantPath = view->pendantPath(2);
    }
    QVERIFY(FramePump::instance().effects().empty());
    QCOMPARE(storedSection(PrettifyPendantView::SkinLookSection).toInt(), 7);
    QCOMPARE(storedSection(PrettifyPendantView::PendantSection).toInt(), 2);
    {
        ShownView view;
        QVERIFY(view.ready());
        QCOMPARE(skinEffects().size(), size_t(1));
        QCOMPARE(skinEffects().front()->preset(), 7);
        QCOMPARE(pendantEffects().size(), size_t(1));
        QCOMPARE(QString::fromStdWString(pendantEffects().front()->path()), pendantPath);
        // Look row 7 comes first, then the pendant of row 2.
        QCOMPARE(lineNames(view->chosenList()),
                 (QStringList{"暧昧", view->pendantList()->item(2)->text()}));
        view->clearButton()->click();
    }
    // Cleared is stored as nothing chosen.
    QVERIFY(storedSection(PrettifyPendantView::SkinLookSection).isNull());
    QVERIFY(storedSection(PrettifyPendantView::PendantSection).isNull());
}

void EffectPageTest::leavingBeforeThePendantsAreReadKeepsTheStoredPendant() {
    SettingsStore::instance().saveSection(PrettifyPendantView::SkinLookSection, 4);
    SettingsStore::instance().saveSection(PrettifyPendantView::PendantSection, 1);
    {
        // Gone before its first turn of the event loop: nothing it read is lost.
        PrettifyPendantView untouched;
    }
    QCOMPARE(storedSection(PrettifyPendantView::SkinLookSection).toInt(), 4);
    QCOMPARE(storedSection(PrettifyPendantView::PendantSection).toInt(), 1);
    {
        // The pendants are read on another thread and handed over through this thread's event
        // loop, so they cannot be in before it turns.
        PrettifyPendantView loaded;
        // The look is restored at once, while the pendant has to wait for the list that only the
        // event loop can deliver.
        loaded.loadFromDb();
        QVERIFY(!loaded.arePendantsRead());
        QCOMPARE(loaded.chosenSkinLook(), 4);
        QCOMPARE(loaded.chosenPendant(), -1);
    }
    // The pendant section still holds 1, though the view saw no chosen pendant when it was
    // destroyed.
    QCOMPARE(storedSection(PrettifyPendantView::PendantSection).toInt(), 1);
}

void EffectPageTest::keyboardChoosesAndRemoves() {
    ShownView view;
    QVERIFY(view.ready());
    view->activateWindow();
    EffectItemList* looks = view->skinLookList();
    looks->setFocus();
    looks->setCurrentRow(0);
    // Arrows move the focus only; Enter chooses.
    QTest::keyClick(looks, Qt::Key_Right);
    QTest::keyClick(looks, Qt::Key_Right);
    QCOMPARE(looks->currentRow(), 2);
    QCOMPARE(view->chosenSkinLook(), -1);
    QVERIFY(FramePump::instance().effects().empty());
    QTest::keyClick(looks, Qt::Key_Return);
    QCOMPARE(view->chosenSkinLook(), 2);
    QCOMPARE(looks->chosenRow(), 2);
    // Down moves the current row on but keeps look 2 chosen; Space then chooses the new current
    // row.
    QTest::keyClick(looks, Qt::Key_Down);
    QCOMPARE(view->chosenSkinLook(), 2);
    QTest::keyClick(looks, Qt::Key_Space);
    QCOMPARE(view->chosenSkinLook(), looks->currentRow());
    QVERIFY(looks->currentRow() > 2);

    view->showList(PrettifyPendantView::PendantList);
    EffectItemList* pendants = view->pendantList();
    pendants->setFocus();
    pendants->setCurrentRow(1);
    // Keypad Enter chooses as Return does.
    QTest::keyClick(pendants, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(view->chosenPendant(), 1);

    PrettifyOptList* chosen = view->chosenList();
    QCOMPARE(chosen->lineCount(), 2);
    chosen->setFocus();
    // Row 0 is the look's line, since deleting it clears the look; the pendant line then moves to
    // row 0.
    chosen->setCurrentRow(0);
    QTest::keyClick(chosen, Qt::Key_Delete);
    QCOMPARE(view->chosenSkinLook(), -1);
    QCOMPARE(chosen->lineCount(), 1);
    chosen->setCurrentRow(0);
    QTest::keyClick(chosen, Qt::Key_Delete);
    QCOMPARE(view->chosenPendant(), -1);
    QCOMPARE(chosen->lineCount(), 0);
    QVERIFY(FramePump::instance().effects().empty());
}

// The sub-pages are made after the page shows, so both are null right after show() and QTRY_VERIFY
// waits for them.
void EffectPageTest::pageButtonsShowTheirSubPages() {
    EffectControlView page;
    page.resize(314, 533);
    page.show();
    QVERIFY(!page.prettifyPendantView());
    QVERIFY(!page.captionView());
    QTRY_VERIFY(page.prettifyPendantView() && page.captionView());
    QCOMPARE(page.stack()->currentWidget(), page.prettifyPendantView());
    QCOMPARE(page.currentButton(), int(EffectControlView::SkinLookButton));

    const QStringList images = {"effect/btn_prettify.png", "effect/btn_pendant.png",
                                "effect/btn_captions.png", "effect/btn_background.png"};
    for (int id = 0; id < EffectControlView::ButtonCount; ++id) {
        QCOMPARE(page.button(id)->imageName(), images[id]);
        QCOMPARE(page.button(id)->property("id").toInt(), id);
    }
    PrettifyPendantView* shared = page.prettifyPendantView();
    // The look and pendant buttons share one view that only switches lists, while caption and
    // background have their own pages.
    page.button(EffectControlView::PendantButton)->click();
    QCOMPARE(page.stack()->currentWidget(), shared);
    QCOMPARE(shared->shownList(), int(PrettifyPendantView::PendantList));
    page.button(EffectControlView::CaptionButton)->click();
    QCOMPARE(page.stack()->currentWidget(), page.captionView());
    page.button(EffectControlView::BackgroundButton)->click();
    QCOMPARE(page.stack()->currentWidget(), page.backgroundView());
    page.button(EffectControlView::SkinLookButton)->click();
    QCOMPARE(page.stack()->currentWidget(), shared);
    QCOMPARE(shared->shownList(), int(PrettifyPendantView::SkinLookList));
    // Made once each.
    QCOMPARE(page.stack()->count(), 3);
    QCOMPARE(page.prettifyPendantView(), shared);
    // No override cursor may be left behind once the sub-pages are made.
    QVERIFY(!QApplication::overrideCursor());
}

void EffectPageTest::tabFollowsReadingOrder() {
    EffectControlView page;
    page.resize(314, 533);
    page.show();
    QVERIFY(QTest::qWaitForWindowActive(&page));
    QTRY_VERIFY(page.captionView());
    PrettifyPendantView* prettify = page.prettifyPendantView();

    // Focuses from, presses Tab steps times and records the focus widget after each press, so the
    // result holds steps + 1 widgets.
    auto walk = [&](QWidget* from, int steps) {
        QList<QWidget*> seen;
        from->setFocus(Qt::TabFocusReason);
        seen.append(QApplication::focusWidget());
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen.append(QApplication::focusWidget());
        }
        return seen;
    };
    // Seven presses from button 0 pass the four page buttons, the look list, clear and the chosen
    // list, then wrap back to button 0.
    const QList<QWidget*> looks = walk(page.button(0), 7);
    QCOMPARE(looks, (QList<QWidget*>{page.button(0), page.button(1), page.button(2), page.button(3),
                                     prettify->skinLookList(), prettify->clearButton(),
                                     prettify->chosenList(), page.button(0)}));

    // On the pendant page the pendant list takes the look list's place in the chain.
    page.button(EffectControlView::PendantButton)->click();
    QCOMPARE(
        walk(page.button(1), 5),
        (QList<QWidget*>{page.button(1), page.button(2), page.button(3), prettify->pendantList(),
                         prettify->clearButton(), prettify->chosenList()}));

    page.button(EffectControlView::CaptionButton)->click();
    CaptionView* caption = page.captionView();
    const QList<QWidget*> expected = {page.button(2),
                                      page.button(3),
                                      caption->switchBox(),
                                      caption->textEdit(),
                                      caption->fontBox(),
                                      caption->sizeBox(),
                                      caption->textColourButton(),
                                      caption->bandColourButton(),
                                      caption->transparencySlider(),
                                      caption->directionBox(),
                                      page.button(0)};
    // Ten presses for eleven widgets, ending back on button 0.
    QCOMPARE(walk(page.button(2), int(expected.size()) - 1), expected);
}

void EffectPageTest::everyControlHasANameAndATip() {
    EffectControlView page;
    page.resize(314, 533);
    page.show();
    QTRY_VERIFY(page.captionView());
    QTRY_VERIFY(page.prettifyPendantView()->arePendantsRead());
    // A line in the chosen-effects list, with its close button.
    clickEntry(page.prettifyPendantView()->skinLookList(), 1);
    QCOMPARE(page.prettifyPendantView()->chosenList()->lineCount(), 1);

    QStringList unnamed;
    int controls = 0;
    // Each page button is clicked to show its sub-page, and that page's visible controls are then
    // checked, so shared controls are counted once per page.
    for (int id = 0; id < EffectControlView::ButtonCount; ++id) {
        page.button(id)->click();
        for (QWidget* widget : page.findChildren<QWidget*>()) {
            // A control is anything that takes Tab focus or is a button; each needs an accessible
            // name and a tool tip.
            const bool control =
                (widget->focusPolicy() & Qt::TabFocus) || qobject_cast<QAbstractButton*>(widget);
            // Inner parts of composite controls (a spin box's editor, a line edit's clear
            // button) speak through their owner.
            if (!control || !widget->isVisibleTo(&page) ||
                qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) ||
                qobject_cast<QLineEdit*>(widget->parentWidget()))
                continue;
            ++controls;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(accessible);
            if (accessible->text(QAccessible::Name).trimmed().isEmpty() ||
                widget->toolTip().trimmed().isEmpty())
                unnamed.append(QString::fromLatin1(widget->metaObject()->className()) + ' ' +
                               widget->objectName());
        }
    }
    // Four page buttons on each sub-page, a list, clear, the chosen list and a line's close
    // button twice, eight caption controls, five background controls.
    QCOMPARE(controls, 4 * 4 + 4 * 2 + 8 + 5);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));

    // The entries of the lists are read out by their names.
    auto spokenNames = [](QWidget* widget) {
        QStringList spoken;
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(widget);
        for (int i = 0; list && i < list->childCount(); ++i)
            if (QAccessibleInterface* child = list->child(i))
                spoken.append(child->text(QAccessible::Name));
        return spoken;
    };
    const QStringList looks = spokenNames(page.prettifyPendantView()->skinLookList());
    for (const QString& name : PrettifyPendantView::skinLookNames())
        QVERIFY2(looks.contains(name), qPrintable(looks.join(',')));
    const QStringList lines = spokenNames(page.prettifyPendantView()->chosenList());
    // The line for look row 1, chosen above, is read out by the look's name.
    QVERIFY2(lines.contains(QStringLiteral("深度美白")), qPrintable(lines.join(',')));
}

int main(int argc, char** argv) {
    // Settings in a folder of this run; the virtual camera out of reach of a TernBox the user runs.
    QTemporaryDir root;
    // No run without its own folder, since settings would otherwise reach the user's own.
    if (!root.isValid())
        return 1;
    // Set before the QApplication is made, so anything read during its setup already sees the
    // run's folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
    // The process id in the suffix keeps runs happening at the same time apart.
    qputenv("TERNBOX_VCAM_SUFFIX", "-effectpage-" + QByteArray::number(::getpid()));
    QApplication app(argc, argv);
    EffectPageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "EffectPageTest.moc"
