// The caption editor: the records it builds from its controls, the caption effect it keeps in
// the process-wide pump while switched on, and the settings string it stores and reads back.
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "CaptionSettings.h"
#include "CaptionView.h"
#include "ColourButton.h"
#include "FramePump.h"
#include "SettingsStore.h"
#include "TextMixerEffect.h"

namespace {

// Debug and information lines the program writes through Qt, passed on to the test's handler.
QStringList& captured() {
    // Built on first use and kept for the whole run, so every test appends to one list. Nothing
    // clears it, which is why the tests compare snapshots instead of expecting it empty.
    static QStringList lines;
    return lines;
}
// Holds the handler that was installed before capture, so every message still reaches it. It stays
// null until initTestCase installs capture.
QtMessageHandler g_testHandler = nullptr;
// Only debug and info lines are recorded. Warnings and worse pass straight on, so a check for a
// silent load ignores them.
void capture(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtDebugMsg || type == QtInfoMsg)
        captured().append(text);
    if (g_testHandler)
        g_testHandler(type, context, text);
}
// Returns a copy, so a snapshot taken before a step stays fixed while later lines are appended to
// the list.
QStringList messages() {
    return captured();
}

// Picks the caption effects out of everything the pump holds, by dynamic type. cleanup requires
// this to be empty after each test, so every test that switches the caption on switches it off
// again before it ends.
std::vector<TextMixerEffect*> captionsInPump() {
    std::vector<TextMixerEffect*> found;
    for (VideoEffect* effect : FramePump::instance().effects())
        if (auto* caption = dynamic_cast<TextMixerEffect*>(effect))
            found.push_back(caption);
    return found;
}

// Reads the view's section straight from the store. After init has saved an empty QVariant, this
// yields an empty string.
QString storedCaption() {
    QVariant value;
    SettingsStore::instance().loadSection(CaptionView::Section, value);
    return value.toString();
}

// A black canvas with the effect drawn |times| times over it, as the pump would.
std::vector<std::uint8_t> drawn(TextMixerEffect* effect, int times = 1) {
    // Every byte starts at zero, so any pixel the effect leaves alone reads back black. The effect
    // keeps its own state between calls, so drawing twice with one effect continues from where the
    // first call stopped.
    std::vector<std::uint8_t> canvas(FramePump::CanvasBytes, 0);
    for (int i = 0; i < times; ++i)
        effect->apply(canvas.data(), int(canvas.size()), FramePump::CanvasWidth,
                      FramePump::CanvasHeight);
    return canvas;
}

// Blue, green, red of a pixel, |row| counted in memory (from the bottom of the picture).
QRgb pixelAt(const std::vector<std::uint8_t>& canvas, int x, int row) {
    // Four bytes per pixel, stored blue, green, red, which the qRgb call reorders. Rows step by
    // CanvasStride, not by width times four.
    const std::uint8_t* p = canvas.data() + row * FramePump::CanvasStride + x * 4;
    return qRgb(p[2], p[1], p[0]);
}

// Owns one shown view per test. Its destruction at the end of a scope is what makes the view write
// its stored string, which the read-back tests rely on.
struct View {
    std::unique_ptr<CaptionView> view = std::make_unique<CaptionView>();
    View() {
        view->show();
        // Its stored caption is read on the first turn of the event loop.
        QTest::qWait(0);
    }
    // Lets a test write view->textEdit() as if View were the CaptionView pointer itself.
    CaptionView* operator->() const { return view.get(); }
};

}  // namespace

class CaptionViewTest : public QObject {
    Q_OBJECT

private slots:
    // qInstallMessageHandler returns the handler QtTest had installed, kept so test output still
    // reaches it.
    void initTestCase() { g_testHandler = qInstallMessageHandler(capture); }
    // Clears the stored caption before each test, so a view starts from its defaults unless the
    // test stores a string first.
    void init() { SettingsStore::instance().saveSection(CaptionView::Section, QVariant()); }
    // A caption effect left in the process-wide pump would leak into the next test.
    void cleanup() { QVERIFY(captionsInPump().empty()); }

    void recordsFromTheControls_data();
    void recordsFromTheControls();
    void textAndFontReachTheRecords();
    void effectLivesWhileSwitchedOnWithText();
    void bandChangesRetuneTheEffectThere();
    void typedTextMovesFromTheRight();
    void storedAndReadBack();
    void storedStrings_data();
    void storedStrings();
    void leavingBeforeReadingKeepsTheStoredCaption();
};

// Worked through the rows: the band's alpha is 255 minus the transparency (128 gives 127, 0x7F;
// 254 gives 1). Full transparency clears useBk and keeps the colour opaque instead. Direction box
// indexes 0, 1 and 2 map to direct 1, 0 and 2.
void CaptionViewTest::recordsFromTheControls_data() {
    QTest::addColumn<QColor>("band");
    QTest::addColumn<int>("transparency");
    QTest::addColumn<int>("direction");
    QTest::addColumn<uint>("clrBk");
    QTest::addColumn<int>("useBk");
    QTest::addColumn<int>("direct");
    QTest::newRow("opaque green band, right to left")
        << QColor(0, 255, 0) << 0 << 0 << 0xFF00FF00u << 1 << 1;
    QTest::newRow("half transparent, left to right")
        << QColor(0x12, 0x34, 0x56) << 128 << 1 << 0x7F123456u << 1 << 0;
    QTest::newRow("almost clear, still")
        << QColor(255, 255, 255) << 254 << 2 << 0x01FFFFFFu << 1 << 2;
    QTest::newRow("fully transparent: no band")
        << QColor(200, 10, 10) << 255 << 0 << 0xFFC80A0Au << 0 << 1;
}

void CaptionViewTest::recordsFromTheControls() {
    QFETCH(QColor, band);
    QFETCH(int, transparency);
    QFETCH(int, direction);
    QFETCH(uint, clrBk);
    QFETCH(int, useBk);
    QFETCH(int, direct);
    View view;
    view->bandColourButton()->setColour(band);
    view->transparencySlider()->setValue(transparency);
    view->directionBox()->setCurrentIndex(direction);
    const CaptionSettings s = view->settings();
    // Compared as a plain uint so the alpha byte takes part in the check.
    QCOMPARE(uint(s.scroll.clrBk), clrBk);
    QCOMPARE(s.scroll.useBk, useBk);
    QCOMPARE(s.scroll.direct, direct);
    // Fixed by the view: measured from the bottom, 30 speed, 5 pixels up, no offset.
    QCOMPARE(s.scroll.pos, 1);
    QCOMPARE(s.scroll.speed, 30);
    QCOMPARE(s.scroll.margin, 5);
    QCOMPARE(s.scroll.offset, 0);
}

void CaptionViewTest::textAndFontReachTheRecords() {
    View view;
    // The test needs a family this machine has; the check below fails the test rather than letting
    // the font box fall back to another family.
    const QString family = QStringLiteral("DejaVu Sans");
    QVERIFY(QFontDatabase::hasFamily(family));
    view->fontBox()->setCurrentFont(QFont(family));
    view->sizeBox()->setValue(33);
    view->textColourButton()->setColour(QColor(0x10, 0x20, 0x30));
    // The text mixes CJK characters with ':' and ';', which the settings string uses as
    // separators, to show they reach the record unchanged.
    view->textEdit()->setText(QStringLiteral("台标: a;b"));
    view->switchBox()->setChecked(true);
    const CaptionSettings s = view->settings();
    QVERIFY(s.open);
    QCOMPARE(QString::fromStdWString(s.szFont), family);
    QCOMPARE(s.point, 33);
    // Opaque: the alpha byte 0xFF sits in front of the red, green and blue bytes.
    QCOMPARE(s.clrText, 0xFF102030u);
    QCOMPARE(QString::fromStdWString(s.szText), QStringLiteral("台标: a;b"));
    // The size box keeps sizes a caption can be drawn at.
    view->sizeBox()->setValue(100000);
    QCOMPARE(view->settings().point, CaptionView::MaxPoint);
    view->sizeBox()->setValue(-4);
    QCOMPARE(view->settings().point, CaptionView::MinPoint);
    // Switched off so cleanup finds no caption effect in the pump.
    view->switchBox()->setChecked(false);
}

void CaptionViewTest::effectLivesWhileSwitchedOnWithText() {
    View view;
    // A fresh view with nothing stored starts without an effect.
    QVERIFY(!view->effect());
    QTest::keyClicks(view->textEdit(), QStringLiteral("hello"));
    // Text alone puts nothing on the picture.
    QVERIFY(captionsInPump().empty());
    // click() toggles the switch through the button as a user would, unlike the setChecked calls
    // used elsewhere.
    view->switchBox()->click();
    QVERIFY(view->effect());
    QCOMPARE(captionsInPump(), std::vector<TextMixerEffect*>{view->effect()});
    // The test pins the caption effect's order key in the pump at 1000.
    QCOMPARE(view->effect()->orderKey(), 1000);

    // New text, font, size or colour: one caption effect, drawing the new values.
    view->sizeBox()->setValue(40);
    view->textColourButton()->setColour(QColor(255, 0, 0));
    QTest::keyClicks(view->textEdit(), QStringLiteral(" world"));
    // After the size, colour and text changes, the one caption in the pump is still the object the
    // view reports.
    QCOMPARE(captionsInPump().size(), size_t(1));
    QCOMPARE(captionsInPump().front(), view->effect());

    // Emptied text: gone; text again: back.
    view->textEdit()->clear();
    // Clearing the text removes the effect even though the switch stays on.
    QVERIFY(!view->effect());
    QVERIFY(captionsInPump().empty());
    // Typing again with the switch still on brings the effect back without touching the switch.
    QTest::keyClicks(view->textEdit(), QStringLiteral("x"));
    QCOMPARE(captionsInPump().size(), size_t(1));

    view->switchBox()->click();
    QVERIFY(!view->effect());
    QVERIFY(captionsInPump().empty());
}

void CaptionViewTest::bandChangesRetuneTheEffectThere() {
    View view;
    // A fully opaque blue band, so the band pixel checked below reads pure blue over the black
    // canvas.
    view->bandColourButton()->setColour(QColor(0, 0, 255));
    view->transparencySlider()->setValue(0);
    view->textEdit()->setText(QStringLiteral("band"));
    view->switchBox()->setChecked(true);
    // Kept so later changes can be checked to retune this same object rather than build a new one.
    TextMixerEffect* effect = view->effect();
    QVERIFY(effect);
    // The band lies 5 rows above the bottom edge; its left end shows no text yet, as the
    // caption enters from the right.
    QCOMPARE(pixelAt(drawn(effect), 2, 8), qRgb(0, 0, 255));

    // A new band colour keeps the pointer, and the next drawing shows green at the same pixel.
    view->bandColourButton()->setColour(QColor(0, 255, 0));
    QCOMPARE(view->effect(), effect);
    QCOMPARE(pixelAt(drawn(effect), 2, 8), qRgb(0, 255, 0));

    // Transparency 255 turns the band off (useBk 0 in the records test), so the pixel shows the
    // black canvas underneath.
    view->transparencySlider()->setValue(255);
    QCOMPARE(view->effect(), effect);
    QCOMPARE(pixelAt(drawn(effect), 2, 8), qRgb(0, 0, 0));

    // Still: the caption sits in the middle at once.
    view->transparencySlider()->setValue(0);
    view->textColourButton()->setColour(QColor(255, 255, 255));
    // Re-read because the text colour change may replace the effect; the direction change must
    // then keep this one.
    effect = view->effect();
    view->directionBox()->setCurrentIndex(CaptionView::Still);
    QCOMPARE(view->effect(), effect);
    const std::vector<std::uint8_t> still = drawn(effect);
    // Counts pixels bright in both red and blue. White text gives these, while the green band (red
    // 0, blue 0) cannot. More than 20 of them in the central window means text is drawn on the
    // very first frame.
    int white = 0;
    for (int row = 5; row < 60; ++row)
        for (int x = 280; x < 360; ++x)
            white += qRed(pixelAt(still, x, row)) > 200 && qBlue(pixelAt(still, x, row)) > 200;
    QVERIFY2(white > 20, qPrintable(QString::number(white)));
    QCOMPARE(captionsInPump().size(), size_t(1));
    view->switchBox()->setChecked(false);
}

void CaptionViewTest::typedTextMovesFromTheRight() {
    View view;
    view->textColourButton()->setColour(QColor(255, 255, 255));
    view->bandColourButton()->setColour(QColor(0, 0, 0));
    view->transparencySlider()->setValue(0);
    view->switchBox()->setChecked(true);
    // The switch is on before any text, so the effect appears only once typing gives it something
    // to show.
    QTest::keyClicks(view->textEdit(), QStringLiteral("TernBox"));
    TextMixerEffect* effect = view->effect();
    QVERIFY(effect);
    // The leftmost column with caption pixels, after some frames.
    auto leftmostText = [&](int frames) {
        // Each call draws on a fresh black canvas, but the effect keeps its scroll position, so
        // the second call starts 20 frames after the first ended.
        const std::vector<std::uint8_t> canvas = drawn(effect, frames);
        // White text has green near 255 and the black band has none, so green above 128 marks a
        // caption pixel.
        for (int x = 0; x < FramePump::CanvasWidth; ++x)
            for (int row = 5; row < 80; ++row)
                if (qGreen(pixelAt(canvas, x, row)) > 128)
                    return x;
        return -1;
    };
    // early > 0 shows the caption has not reached the left edge after 20 frames; later < early
    // shows it moved left during the next 20.
    const int early = leftmostText(20);
    const int later = leftmostText(20);
    QVERIFY2(early > 0 && later >= 0 && later < early,
             qPrintable(QStringLiteral("%1 then %2").arg(early).arg(later)));
    view->switchBox()->setChecked(false);
}

void CaptionViewTest::storedAndReadBack() {
    // Declared outside the scope so the record survives the view's destruction.
    CaptionSettings shown;
    {
        View view;
        view->textEdit()->setText(QStringLiteral("a:b;c 字幕"));
        view->fontBox()->setCurrentFont(QFont(QStringLiteral("DejaVu Sans")));
        view->sizeBox()->setValue(28);
        view->textColourButton()->setColour(QColor(250, 240, 10));
        view->bandColourButton()->setColour(QColor(10, 20, 30));
        view->transparencySlider()->setValue(100);
        view->directionBox()->setCurrentIndex(CaptionView::LeftToRight);
        view->switchBox()->setChecked(true);
        // The view is destroyed at the closing brace, and that destruction is what writes the
        // string read next.
        shown = view->settings();
    }
    const QString stored = storedCaption();
    // The stored string is exactly what writeCaptionSettings makes from the record the view
    // showed.
    QCOMPARE(stored, QString::fromStdWString(writeCaptionSettings(shown)));
    // The ':' and ';' inside the text come out escaped, so a stored ';' still only ends an entry.
    QVERIFY2(stored.contains(QStringLiteral("szText:a&nbnbb&nbcbc 字幕;")), qPrintable(stored));
    QVERIFY(stored.startsWith(QStringLiteral("bopen:1;")));

    // Snapshot taken before a second view loads the string; any debug or info line during loading
    // would make the lists differ.
    const QStringList before = messages();
    View again;
    // Loading writes nothing to the program's output unless diagnostics are asked for.
    QCOMPARE(messages(), before);
    QCOMPARE(again->textEdit()->text(), QStringLiteral("a:b;c 字幕"));
    QCOMPARE(again->fontBox()->currentFont().family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(again->sizeBox()->value(), 28);
    QCOMPARE(again->textColourButton()->colour(), QColor(250, 240, 10));
    QCOMPARE(again->bandColourButton()->colour(), QColor(10, 20, 30));
    QCOMPARE(again->transparencySlider()->value(), 100);
    QCOMPARE(again->directionBox()->currentIndex(), int(CaptionView::LeftToRight));
    QVERIFY(again->switchBox()->isChecked());
    QCOMPARE(QString::fromStdWString(writeCaptionSettings(again->settings())), stored);
    // Switched on with text, the loaded view puts its own caption effect in the pump straight
    // away.
    QCOMPARE(captionsInPump(), std::vector<TextMixerEffect*>{again->effect()});
    again->switchBox()->setChecked(false);
}

// Rows with no point entry, or with one that cannot be used (x1, 99999), expect the default of 20,
// rather than being clamped to MaxPoint as typed sizes are. A switched-on row with empty text has
// no effect.
void CaptionViewTest::storedStrings_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("effect");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("point");
    QTest::addColumn<bool>("switchedOn");
    QTest::newRow("switched off") << "bopen:0;point:30;szText:hi;" << false << "hi" << 30 << false;
    QTest::newRow("switched on") << "bopen:1;point:30;szText:hi;" << true << "hi" << 30 << true;
    QTest::newRow("empty text") << "bopen:1;szText:;" << false << "" << 20 << true;
    QTest::newRow("damaged") << "::;;garbage;bopen;point:x1;" << false << "" << 20 << false;
    QTest::newRow("huge size") << "bopen:1;point:99999;szText:big;" << true << "big" << 20 << true;
    QTest::newRow("escaped text") << "bopen:1;szText:a&nbnbb&nbcbc;" << true << "a:b;c" << 20
                                  << true;
    QTest::newRow("unknown family")
        << "bopen:0;szFont:No Such Family 123;szText:f;" << false << "f" << 20 << false;
}

void CaptionViewTest::storedStrings() {
    QFETCH(QString, stored);
    QFETCH(bool, effect);
    QFETCH(QString, text);
    QFETCH(int, point);
    QFETCH(bool, switchedOn);
    // Stored before the view exists, because the view reads it on its first turn of the event
    // loop.
    SettingsStore::instance().saveSection(CaptionView::Section, stored);
    const QStringList before = messages();
    View view;
    QCOMPARE(messages(), before);
    QCOMPARE(view->textEdit()->text(), text);
    QCOMPARE(view->sizeBox()->value(), point);
    QCOMPARE(view->switchBox()->isChecked(), switchedOn);
    QCOMPARE(bool(view->effect()), effect);
    // size_t(effect) turns the expected bool into a count of 0 or 1.
    QCOMPARE(captionsInPump().size(), size_t(effect));
    // A family the system lacks leaves a real one chosen.
    QVERIFY(QFontDatabase::hasFamily(view->fontBox()->currentFont().family()));
    view->switchBox()->setChecked(false);
}

void CaptionViewTest::leavingBeforeReadingKeepsTheStoredCaption() {
    // The view is built and destroyed without being shown or running the event loop, so it never
    // reads the stored string. Its destruction must leave that string as it was rather than save
    // its default controls over it.
    const QString stored = QStringLiteral("bopen:1;szText:kept;");
    SettingsStore::instance().saveSection(CaptionView::Section, stored);
    { CaptionView untouched; }
    QCOMPARE(storedCaption(), stored);
}

int main(int argc, char** argv) {
    // Settings in a folder of this run; the virtual camera out of reach of a TernBox the user runs.
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    // Set before QApplication and before any test runs, so every settings read and write of this
    // run lands under the temporary folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
    // The process id makes the suffix differ between overlapping runs.
    qputenv("TERNBOX_VCAM_SUFFIX", "-captionview-" + QByteArray::number(::getpid()));
    QApplication app(argc, argv);
    CaptionViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "CaptionViewTest.moc"
