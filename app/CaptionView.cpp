/*
 * Builds the caption form, maps its controls to CaptionSettings, and keeps at most one
 * TextMixerEffect in FramePump in step with them. Each change reads settings() fresh from the
 * controls. loading_ silences the handlers while showSettings fills the controls. loaded_ allows
 * saving only after the deferred loadFromDb has run. On destruction the values are saved, and the
 * effect leaves the pump before it is freed.
 */
#include "CaptionView.h"

#include "DebugOutput.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "AppLook.h"
#include "ColourButton.h"
#include "FramePump.h"
#include "SettingsStore.h"
#include "TextMixerEffect.h"
#include "overlayengine/TextEffect32.h"

namespace {

// The band sits at the bottom edge, a few pixels up.
constexpr int kBandPos = 1;
constexpr int kBandMargin = 5;
constexpr int kBandOffset = 0;
// The speed is fixed; no control changes it.
constexpr int kScrollSpeed = 30;
// Starting values: 20 points, and transparency 96, which shows as 38%.
constexpr int kFirstPoint = 20;
constexpr int kFirstTransparency = 96;

// The direction list's entries in order, as TextScrollInfo::direct values.
constexpr int kDirectOf[] = {1, 0, 2};

// The inverse of kDirectOf: direct 1 gives entry 0 and direct 0 gives entry 1. Any other stored
// value gives Still, which maps back to direct 2.
int entryOfDirect(int direct) {
    switch (direct) {
        case 1:
            return CaptionView::RightToLeft;
        case 0:
            return CaptionView::LeftToRight;
        default:
            return CaptionView::Still;
    }
}

// The label is set as its field's buddy, so the two are paired for focus and accessibility.
QLabel* rowLabel(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

CaptionView::CaptionView(QWidget* parent) : QWidget(parent) {
    switch_ = new QCheckBox(tr("显示字幕"), this);
    AppLook::describe(switch_, tr("显示字幕"), tr("在画面上显示字幕"));

    text_ = new QLineEdit(this);
    text_->setPlaceholderText(tr("在此输入字幕文字"));
    text_->setMaxLength(500);
    text_->setClearButtonEnabled(true);
    AppLook::describe(text_, tr("字幕文字"), tr("字幕文字：输入后即显示在画面上"));

    font_ = new QFontComboBox(this);
    font_->setEditable(false);
    // The family the application font resolves to, which the list holds.
    font_->setCurrentFont(QFont(QFontInfo(QApplication::font()).family()));
    AppLook::describe(font_, tr("字体"), tr("字幕的字体"));

    size_ = new QSpinBox(this);
    size_->setRange(MinPoint, MaxPoint);
    size_->setValue(kFirstPoint);
    size_->setSuffix(tr(" 磅"));
    // Typed, or stepped with the arrow keys and the wheel: the page's style has no stepper art.
    size_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    AppLook::describe(size_, tr("字号"), tr("字幕的字号（磅）：输入数字，或用方向键、滚轮调节"));

    textColour_ = new ColourButton(tr("选择文字颜色"), this);
    textColour_->setColour(Qt::white);
    AppLook::describe(textColour_, tr("文字颜色"), tr("文字颜色：单击选择"));

    bandColour_ = new ColourButton(tr("选择背景颜色"), this);
    bandColour_->setColour(Qt::black);
    AppLook::describe(bandColour_, tr("背景颜色"), tr("字幕背景条的颜色：单击选择"));

    transparency_ = new QSlider(Qt::Horizontal, this);
    // 0 is a fully opaque band and 255 is no band at all.
    transparency_->setRange(0, 255);
    transparency_->setPageStep(16);
    transparency_->setValue(kFirstTransparency);
    AppLook::describe(transparency_, tr("背景透明度"),
                      tr("字幕背景条的透明度：最右为完全透明，不画背景条"));
    transparencyValue_ = new QLabel(this);
    transparencyValue_->setMinimumWidth(36);
    transparencyValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Shows the starting percentage, since no valueChanged has fired yet.
    showTransparency(transparency_->value());

    direction_ = new QComboBox(this);
    direction_->addItems({tr("从右向左滚动"), tr("从左向右滚动"), tr("静止")});
    AppLook::describe(direction_, tr("滚动方向"), tr("字幕的滚动方向"));

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Labels sit in column 0 and fields span columns 1–2, except the slider, which shares its row
    // with its percentage in column 2.
    grid->addWidget(switch_, row++, 0, 1, 3);
    grid->addWidget(rowLabel(tr("文字："), text_, this), row, 0);
    grid->addWidget(text_, row++, 1, 1, 2);
    grid->addWidget(rowLabel(tr("字体："), font_, this), row, 0);
    grid->addWidget(font_, row++, 1, 1, 2);
    grid->addWidget(rowLabel(tr("字号："), size_, this), row, 0);
    grid->addWidget(size_, row++, 1, 1, 2);
    grid->addWidget(rowLabel(tr("文字颜色："), textColour_, this), row, 0);
    grid->addWidget(textColour_, row++, 1, 1, 2);
    grid->addWidget(rowLabel(tr("背景颜色："), bandColour_, this), row, 0);
    grid->addWidget(bandColour_, row++, 1, 1, 2);
    grid->addWidget(rowLabel(tr("背景透明度："), transparency_, this), row, 0);
    grid->addWidget(transparency_, row, 1);
    grid->addWidget(transparencyValue_, row++, 2);
    grid->addWidget(rowLabel(tr("滚动方向："), direction_, this), row, 0);
    grid->addWidget(direction_, row++, 1, 1, 2);

    auto* hint = new QLabel(tr("字幕效果请看左侧预览画面。"), this);
    hint->setObjectName(QStringLiteral("captionHint"));
    hint->setWordWrap(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(14);
    column->addLayout(grid);
    column->addWidget(hint);
    column->addStretch();

    setTabOrder(switch_, text_);
    setTabOrder(text_, font_);
    setTabOrder(font_, size_);
    setTabOrder(size_, textColour_);
    setTabOrder(textColour_, bandColour_);
    setTabOrder(bandColour_, transparency_);
    setTabOrder(transparency_, direction_);

    connect(switch_, &QCheckBox::toggled, this, &CaptionView::rebuildEffect);
    connect(text_, &QLineEdit::textChanged, this, &CaptionView::rebuildEffect);
    connect(font_, &QFontComboBox::currentFontChanged, this, &CaptionView::rebuildEffect);
    connect(size_, &QSpinBox::valueChanged, this, &CaptionView::rebuildEffect);
    connect(textColour_, &ColourButton::sig_colourChanged, this, &CaptionView::rebuildEffect);
    connect(bandColour_, &ColourButton::sig_colourChanged, this, &CaptionView::updateBand);
    connect(transparency_, &QSlider::valueChanged, this, &CaptionView::showTransparency);
    // The slider drives both the percentage label and the band.
    connect(transparency_, &QSlider::valueChanged, this, &CaptionView::updateBand);
    connect(direction_, &QComboBox::currentIndexChanged, this, &CaptionView::updateBand);

    // Deferred to the first event loop turn, after construction has finished.
    QTimer::singleShot(0, this, &CaptionView::loadFromDb);
}

// saveToDb does nothing if loadFromDb never ran; the effect leaves the pump after the values are
// stored.
CaptionView::~CaptionView() {
    saveToDb();
    removeEffect();
}

CaptionSettings CaptionView::settings() const {
    CaptionSettings s;
    s.open = switch_->isChecked();
    s.clrText = textColour_->colour().rgba();
    s.szText = text_->text().toStdWString();
    s.point = size_->value();
    s.szFont = font_->currentFont().family().toStdWString();
    // setBandTransparency folds the band colour and the slider value into s; showSettings reads
    // them back from scroll.clrBk and scroll.useBk.
    setBandTransparency(s, bandColour_->colour().rgba(), transparency_->value());
    // The clamp makes an index of -1 (no entry chosen) read kDirectOf[0], right to left.
    s.scroll.direct = kDirectOf[std::clamp(direction_->currentIndex(), 0, 2)];
    s.scroll.pos = kBandPos;
    s.scroll.speed = kScrollSpeed;
    s.scroll.margin = kBandMargin;
    s.scroll.offset = kBandOffset;
    return s;
}

void CaptionView::showSettings(const CaptionSettings& s) {
    // The old flag is saved and restored, so a nested call does not clear an outer one.
    const bool wasLoading = std::exchange(loading_, true);
    switch_->setChecked(s.open);
    text_->setText(QString::fromStdWString(s.szText));
    const QString family = QString::fromStdWString(s.szFont);
    // An empty stored family, or one missing on this system, leaves the current font.
    if (!family.isEmpty() && QFontDatabase::hasFamily(family))
        font_->setCurrentFont(QFont(family));
    // A size the box does not offer was never chosen there.
    size_->setValue(s.point >= MinPoint && s.point <= MaxPoint ? s.point : kFirstPoint);
    textColour_->setColour(QColor::fromRgba(s.clrText));
    // The band's alpha holds 255 - transparency for the opaque colours the view offers; no band
    // at all is full transparency.
    bandColour_->setColour(QColor::fromRgba(s.scroll.clrBk));
    // E.g. band alpha 159 gives slider 96; a useBk low byte of 0 gives 255 whatever the colour.
    transparency_->setValue((s.scroll.useBk & 0xFF) == 0 ? 255 : 255 - int(s.scroll.clrBk >> 24));
    direction_->setCurrentIndex(entryOfDirect(s.scroll.direct));
    loading_ = wasLoading;
}

void CaptionView::rebuildEffect() {
    // During showSettings each control change lands here; loadFromDb rebuilds once at the end
    // instead.
    if (loading_)
        return;
    // The old effect leaves the pump first, so this view never has two captions there.
    removeEffect();
    const CaptionSettings s = settings();
    // Switch off or empty text: no effect remains.
    if (!s.open || s.szText.empty())
        return;
    effect_ = std::make_unique<TextMixerEffect>();
    TextScrollInfo scroll = s.scroll;
    effect_->textEffect()->setTextScroll(&scroll);
    TextParamInfo text;
    text.clrText = s.clrText;
    // text's string pointers point into s, which lives until this method returns.
    text.szText = s.szText.c_str();
    text.point = s.point;
    text.szFont = s.szFont.c_str();
    effect_->textEffect()->setTextParam(&text);
    // effect_ keeps ownership; the pump gets the raw pointer, which removeEffect takes back.
    FramePump::instance().addEffect(effect_.get());
}

void CaptionView::updateBand() {
    // Without an effect there is nothing to tune; the next rebuild reads the band from settings().
    if (loading_ || !effect_)
        return;
    TextScrollInfo scroll = settings().scroll;
    effect_->textEffect()->setTextScroll(&scroll);
}

void CaptionView::removeEffect() {
    if (!effect_)
        return;
    // Removed from the pump before deletion, so the pump never holds a freed effect.
    FramePump::instance().removeEffect(effect_.get());
    effect_.reset();
}

void CaptionView::showTransparency(int value) {
    // E.g. 96 * 100 / 255 = 37.6, which rounds to "38%"; 255 gives "100%".
    transparencyValue_->setText(QStringLiteral("%1%").arg(qRound(value * 100.0 / 255)));
}

void CaptionView::loadFromDb() {
    // Runs once. It marks the view loaded before reading, so saving works even when nothing was
    // stored.
    if (std::exchange(loaded_, true))
        return;
    QVariant stored;
    SettingsStore::instance().loadSection(Section, stored);
    // Nothing stored: the controls keep their defaults and no effect is made.
    if (stored.isNull() || !stored.isValid())
        return;
    const CaptionSettings s = readCaptionSettings(stored.toString().toStdWString());
    showSettings(s);
    // rebuildEffect runs here because showSettings has already restored loading_ to false.
    if (s.open) {
        rebuildEffect();
        debugOutput("textmixer, loadfromdb finished");
    }
}

void CaptionView::saveToDb() {
    if (!loaded_)
        return;
    SettingsStore::instance().saveSection(
        Section, QString::fromStdWString(writeCaptionSettings(settings())));
}
