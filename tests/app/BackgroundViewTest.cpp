// The effect page's background section: its controls, what reaches the process-wide pump, what
// is stored under background/ and restored, and how it behaves with an unusable model or picture.
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "AppLook.h"
#include "BackgroundEffect.h"
#include "BackgroundView.h"
#include "FramePump.h"
#include "Legibility.h"
#include "SettingsStore.h"

namespace {

using Mode = BackgroundEffect::Mode;

// Looks for this exact effect object in the pump's list by pointer.
bool inPump(BackgroundEffect* effect) {
    const std::vector<VideoEffect*> effects = FramePump::instance().effects();
    return std::find(effects.begin(), effects.end(), effect) != effects.end();
}

// A view as the page holds it, its model checked.
std::unique_ptr<BackgroundView> shownView() {
    auto view = std::make_unique<BackgroundView>();
    view->resize(314, 480);
    view->show();
    QSignalSpy checked(view.get(), &BackgroundView::sig_modelChecked);
    if (!view->isModelChecked())
        checked.wait(20000);
    QCoreApplication::processEvents();
    return view;
}

}  // namespace

class BackgroundViewTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void storedChoicesComeBack_data();
    void storedChoicesComeBack();
    void clicksDriveTheEffectAndAreStored();
    void unreadablePictureIsToldAndBlurStays();
    void unusableModelKeepsTheSectionOff_data();
    void unusableModelKeepsTheSectionOff();
    void chosenModeStandsOut();
    void tabWalksTheSectionInOrder();

private:
    QString picture(const QString& name);
    QTemporaryDir folder_;
};

// Runs before each test function. It points the view at the build's segmentation model and removes
// everything stored under background/, so no case sees another's choices.
void BackgroundViewTest::init() {
    qputenv("TERNBOX_SEGMENTATION_MODEL", SEGMENTATION_MODEL);
    SettingsStore& store = SettingsStore::instance();
    store.remove(QStringLiteral("background"));
}

// Writes a solid 160x90 picture. The image format follows the file name's extension.
QString BackgroundViewTest::picture(const QString& name) {
    const QString path = folder_.filePath(name);
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    image.save(path);
    return path;
}

// Together the rows state the restore rules. Replace without a readable picture falls back to Off,
// and an unknown mode gives Off. Strength is restored whenever it is a number, and the default is
// used when it is missing or not a number.
void BackgroundViewTest::storedChoicesComeBack_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("pictureFile");  // "good", "broken" or empty
    QTest::addColumn<QVariant>("strength");
    QTest::addColumn<int>("expectedMode");
    QTest::addColumn<int>("expectedStrength");

    QTest::newRow("blur") << "blur"
                          << "" << QVariant(30) << int(Mode::Blur) << 30;
    QTest::newRow("replace") << "replace"
                             << "good" << QVariant(70) << int(Mode::Replace) << 70;
    QTest::newRow("replace, picture unreadable")
        << "replace"
        << "broken" << QVariant(70) << int(Mode::Off) << 70;
    QTest::newRow("replace without a picture")
        << "replace"
        << "" << QVariant() << int(Mode::Off) << BackgroundEffect::DefaultStrength;
    QTest::newRow("off") << "off"
                         << "good" << QVariant(10) << int(Mode::Off) << 10;
    QTest::newRow("nothing stored")
        << ""
        << "" << QVariant() << int(Mode::Off) << BackgroundEffect::DefaultStrength;
    QTest::newRow("unknown mode") << "sepia"
                                  << "" << QVariant(5) << int(Mode::Off) << 5;
    QTest::newRow("strength no number")
        << "blur"
        << "" << QVariant("much") << int(Mode::Blur) << BackgroundEffect::DefaultStrength;
}

void BackgroundViewTest::storedChoicesComeBack() {
    QFETCH(QString, mode);
    QFETCH(QString, pictureFile);
    QFETCH(QVariant, strength);
    QFETCH(int, expectedMode);
    QFETCH(int, expectedStrength);
    SettingsStore& store = SettingsStore::instance();
    // Only the keys a row provides are stored. An empty mode or an invalid QVariant leaves that
    // key unset.
    if (!mode.isEmpty())
        store.setValue(BackgroundView::ModeKey, mode);
    if (strength.isValid())
        store.setValue(BackgroundView::StrengthKey, strength);
    QString path;
    if (pictureFile == QLatin1String("good"))
        path = picture(QStringLiteral("good.png"));
    else if (pictureFile == QLatin1String("broken")) {
        path = folder_.filePath(QStringLiteral("broken.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file has a picture's name but holds plain text, so loading it as an image fails.
        file.write("no picture at all");
    }
    if (!path.isEmpty())
        store.setValue(BackgroundView::PictureKey, path);

    auto view = shownView();
    QVERIFY(view->isModelUsable());
    QCOMPARE(int(view->mode()), expectedMode);
    QCOMPARE(int(view->effect()->mode()), expectedMode);
    QVERIFY(view->modeButton(Mode(expectedMode))->isChecked());
    QCOMPARE(view->strengthSlider()->value(), expectedStrength);
    QCOMPARE(view->effect()->strength(), expectedStrength);
    // The effect is in the pump exactly when the restored mode is not Off.
    QCOMPARE(inPump(view->effect()), expectedMode != int(Mode::Off));
    QCOMPARE(view->effect()->hasReplacement(), pictureFile == QLatin1String("good"));
    QCOMPARE(view->thumbnail()->pixmap().isNull(), pictureFile != QLatin1String("good"));
    if (pictureFile == QLatin1String("broken")) {
        QVERIFY(view->status()->isVisible());
        QVERIFY2(view->status()->text().contains(QStringLiteral("broken.png")),
                 qPrintable(view->status()->text()));
        // Blur stays at hand, and the unreadable picture stays the stored choice.
        QVERIFY(view->modeButton(Mode::Blur)->isEnabled());
        QCOMPARE(view->picturePath(), path);
    }
    // After the view is destroyed, no BackgroundEffect of any view may be left in the pump.
    view.reset();
    QVERIFY(
        !FramePump::instance().effects().size() ||
        std::none_of(FramePump::instance().effects().begin(), FramePump::instance().effects().end(),
                     [](VideoEffect* e) { return dynamic_cast<BackgroundEffect*>(e) != nullptr; }));
}

void BackgroundViewTest::clicksDriveTheEffectAndAreStored() {
    auto view = shownView();
    QVERIFY(view->isModelUsable());
    QVERIFY(!view->status()->isVisible());
    QVERIFY(!inPump(view->effect()));

    view->modeButton(Mode::Blur)->click();
    QCOMPARE(view->mode(), Mode::Blur);
    QVERIFY(inPump(view->effect()));
    SettingsStore& store = SettingsStore::instance();
    QCOMPARE(store.value(BackgroundView::ModeKey).toString(), QStringLiteral("blur"));

    // The strength is set on the slider itself, so both the effect and the store are reached
    // through the slider's own change path.
    view->strengthSlider()->setValue(85);
    QCOMPARE(view->effect()->strength(), 85);
    QCOMPARE(store.value(BackgroundView::StrengthKey).toInt(), 85);

    const QString path = picture(QStringLiteral("beach.png"));
    // The picture is set before Replace is clicked.
    QVERIFY(view->setPicture(path));
    view->modeButton(Mode::Replace)->click();
    QCOMPARE(view->mode(), Mode::Replace);
    QCOMPARE(store.value(BackgroundView::ModeKey).toString(), QStringLiteral("replace"));
    QCOMPARE(store.value(BackgroundView::PictureKey).toString(), path);
    QVERIFY(!view->thumbnail()->pixmap().isNull());

    view->modeButton(Mode::Off)->click();
    QCOMPARE(view->mode(), Mode::Off);
    QVERIFY(!inPump(view->effect()));
    QCOMPARE(store.value(BackgroundView::ModeKey).toString(), QStringLiteral("off"));

    // A second view restores what the first left.
    view->modeButton(Mode::Replace)->click();
    // The first view is destroyed before the second is built. The second one then starts from what
    // is stored and nothing else.
    view.reset();
    auto again = shownView();
    QCOMPARE(again->mode(), Mode::Replace);
    QCOMPARE(again->strengthSlider()->value(), 85);
    QCOMPARE(again->picturePath(), path);
}

// Under the program's look the chosen mode's indicator is plainly told from the others: its mark
// stands out from the unchosen ones' centre and from the ground by the contrast WCAG asks of
// what a user must see (3:1), and so does the ring of an unchosen one.
void BackgroundViewTest::chosenModeStandsOut() {
    // The style and palette are set for the whole application before the view is built, so its
    // indicators are drawn under the program's look.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(AppLook::palette());
    auto view = shownView();
    QVERIFY(view->isModelUsable());
    // Replace without a picture would ask for one.
    QVERIFY(view->setPicture(picture(QStringLiteral("meadow.png"))));
    // Each mode is chosen in turn. All three indicators are then captured from the buttons' own
    // rendering.
    for (Mode chosen : {Mode::Off, Mode::Blur, Mode::Replace}) {
        view->modeButton(chosen)->click();
        QCoreApplication::processEvents();
        QColor centre[3];
        double ring[3] = {};
        for (Mode mode : {Mode::Off, Mode::Blur, Mode::Replace}) {
            QRadioButton* button = view->modeButton(mode);
            QStyleOptionButton option;
            option.initFrom(button);
            const QRect indicator =
                button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
            const QImage image = button->grab().toImage();
            centre[int(mode)] = image.pixelColor(indicator.center());
            // The indicator rectangle is grown by one pixel on each side before drawnContrast
            // measures it against its ground.
            ring[int(mode)] = drawnContrast(image, indicator.adjusted(-1, -1, 1, 1));
        }
        for (Mode other : {Mode::Off, Mode::Blur, Mode::Replace}) {
            QVERIFY2(ring[int(other)] >= 3.0,
                     qPrintable(QStringLiteral("indicator %1 against its ground: %2")
                                    .arg(int(other))
                                    .arg(ring[int(other)])));
            if (other == chosen)
                continue;
            // The chosen indicator's centre colour is compared with every unchosen one's, and each
            // pair must reach a contrast ratio of 3.0.
            const double apart = contrastRatio(centre[int(chosen)], centre[int(other)]);
            QVERIFY2(apart >= 3.0, qPrintable(QStringLiteral("chosen %1 (%2) against %3 (%4): %5")
                                                  .arg(int(chosen))
                                                  .arg(centre[int(chosen)].name())
                                                  .arg(int(other))
                                                  .arg(centre[int(other)].name())
                                                  .arg(apart)));
        }
    }
}

// Tab goes from the chosen mode (the three are one stop) to the strength and the picture chooser.
void BackgroundViewTest::tabWalksTheSectionInOrder() {
    auto view = shownView();
    QVERIFY(view->isModelUsable());
    view->modeButton(Mode::Blur)->click();
    // The window must be active for keyboard focus and key clicks to reach its widgets.
    // QTRY_COMPARE then waits for the focus change to arrive.
    QApplication::setActiveWindow(view.get());
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    view->modeButton(Mode::Blur)->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), view->modeButton(Mode::Blur));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), view->strengthSlider());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), view->pictureButton());
    // Two back-tabs from the picture button must land on the chosen mode, which shows the three
    // mode buttons count as one stop.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), view->modeButton(Mode::Blur));
    for (Mode mode : {Mode::Off, Mode::Blur, Mode::Replace}) {
        QVERIFY(!view->modeButton(mode)->toolTip().isEmpty());
        QVERIFY(!view->modeButton(mode)->text().isEmpty());
    }
}

void BackgroundViewTest::unreadablePictureIsToldAndBlurStays() {
    auto view = shownView();
    view->modeButton(Mode::Blur)->click();
    const QString broken = folder_.filePath(QStringLiteral("cut.jpg"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file holds a few leading bytes followed by text, not a whole image, so loading it fails.
    file.write("\xff\xd8\xff\xe0 cut short");
    file.close();
    // A failed setPicture leaves the current mode at Blur and keeps its effect running. It only
    // reports the file by name in the status line.
    QVERIFY(!view->setPicture(broken));
    QVERIFY(view->status()->isVisible());
    QVERIFY(view->status()->text().contains(QStringLiteral("cut.jpg")));
    QVERIFY(!view->effect()->hasReplacement());
    QCOMPARE(view->mode(), Mode::Blur);
    QVERIFY(view->modeButton(Mode::Blur)->isEnabled());
    QVERIFY(inPump(view->effect()));
}

// There are three kinds of unusable model: a path that does not exist, the network built as
// SQUARE_MODEL, and a copy of the real model cut to its first third.
void BackgroundViewTest::unusableModelKeepsTheSectionOff_data() {
    QTest::addColumn<QByteArray>("model");
    QTest::newRow("missing") << QByteArray("/nonexistent/segmentation.onnx");
    QTest::newRow("another network") << QByteArray(SQUARE_MODEL);
    QTest::newRow("truncated") << QByteArray("truncated");
}

void BackgroundViewTest::unusableModelKeepsTheSectionOff() {
    QFETCH(QByteArray, model);
    if (model == "truncated") {
        const QString path = folder_.filePath(QStringLiteral("truncated.onnx"));
        QFile whole(QString::fromUtf8(SEGMENTATION_MODEL));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QFile cut(path);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(whole.size() / 3));
        // The variable takes bytes, so the path is converted with the file-name encoding.
        model = QFile::encodeName(path);
    }
    qputenv("TERNBOX_SEGMENTATION_MODEL", model);
    SettingsStore::instance().setValue(BackgroundView::ModeKey, QStringLiteral("blur"));
    // The view is expected to send this warning, and it is kept off the test output.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^background: blur and replacement")));
    auto view = shownView();
    QVERIFY(view->isModelChecked());
    QVERIFY(!view->isModelUsable());
    QCOMPARE(view->mode(), Mode::Off);
    QVERIFY(!inPump(view->effect()));
    // With no usable model, all three mode buttons and the slider are disabled.
    for (Mode mode : {Mode::Off, Mode::Blur, Mode::Replace})
        QVERIFY(!view->modeButton(mode)->isEnabled());
    QVERIFY(!view->strengthSlider()->isEnabled());
    QVERIFY(view->status()->isVisible());
    QVERIFY2(view->status()->text().contains(QStringLiteral("模型")),
             qPrintable(view->status()->text()));
    // The stored choice is kept for when the model is back.
    view->saveToDb();
    QCOMPARE(SettingsStore::instance().value(BackgroundView::ModeKey).toString(),
             QStringLiteral("blur"));
}

int main(int argc, char** argv) {
    // The settings home is pointed into a temporary folder before the QApplication is built. The
    // process id in the suffix gives each run a different value.
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
    qputenv("TERNBOX_VCAM_SUFFIX", "-background-" + QByteArray::number(::getpid()));
    QApplication app(argc, argv);
    BackgroundViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "BackgroundViewTest.moc"
