/*
 * Builds the effect page: a row of skin buttons, each with a thin mark beneath it, over a stack of
 * sub-pages. A click reads the button's id and calls showPage. showPage asks page() for the
 * sub-page, which makes it on first use, shows it and moves the mark. Sub-pages are keyed through
 * pageKey, so the skin-look and pendant buttons share one view that is told which list to show.
 * Loading runs once after construction, and saving reaches only the pages already made.
 */
#include "EffectControlView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "BackgroundView.h"
#include "ButtonSkin.h"
#include "CaptionView.h"
#include "PrettifyPendantView.h"
#include "SkinStyle.h"
#include "WaitCursor.h"

namespace {

struct ButtonLook {
    const char* image;
    const char* name;
    const char* hint;
};

// Indexed by ButtonId, so its order must match the enum. Names and hints are only marked here and
// are translated with tr() when the buttons are made.
const ButtonLook kButtons[EffectControlView::ButtonCount] = {
    {"effect/btn_prettify.png", QT_TRANSLATE_NOOP("EffectControlView", "美颜"),
     QT_TRANSLATE_NOOP("EffectControlView", "美颜：选择皮肤效果")},
    {"effect/btn_pendant.png", QT_TRANSLATE_NOOP("EffectControlView", "挂件"),
     QT_TRANSLATE_NOOP("EffectControlView", "挂件：选择画面挂件")},
    {"effect/btn_captions.png", QT_TRANSLATE_NOOP("EffectControlView", "字幕"),
     QT_TRANSLATE_NOOP("EffectControlView", "字幕：编辑滚动字幕")},
    {"effect/btn_background.png", QT_TRANSLATE_NOOP("EffectControlView", "背景"),
     QT_TRANSLATE_NOOP("EffectControlView", "背景：虚化或替换人物身后的背景")},
};

// The page's own controls on the dark panel, in the skin's colours.
QString pageStyleSheet() {
    const SkinStyle& skin = SkinStyle::instance();
    // Set on the view, the sheet also styles each sub-page made later as its child; the two
    // markers become the skin's paths to the unchecked and checked box images.
    return QStringLiteral(
               "QLabel { color: #A3ABB8; }"
               "QLabel#chosenTitle { color: #E4E8EE; }"
               "QLabel#chosenEffectName { color: #E4E8EE; }"
               "QLabel#pendantStatus, QLabel#captionHint { color: #6E7684; }"
               "QLabel#backgroundStatus { color: #E0A458; }"
               "QLabel#backgroundThumbnail { color: #6E7684; background: #15181D;"
               " border: 1px solid #272C35; border-radius: 4px; }"
               "QRadioButton { color: #E4E8EE; spacing: 6px; }"
               "QRadioButton:focus { color: #5BDCC7; }"
               "QRadioButton:disabled, QPushButton:disabled { color: #5A6170; }"
               "QPushButton#backgroundPictureButton { color: #E4E8EE; background: #2A303A;"
               " border: 1px solid #363C48; border-radius: 4px; padding: 4px 10px; }"
               "QPushButton#backgroundPictureButton:focus { border-color: #2CC9B0; }"
               "QFrame#buttonMark { background: transparent; border: 0; }"
               "QFrame#buttonMark[current=\"true\"] { background: #2CC9B0; }"
               "QListWidget { color: #E4E8EE; background: #15181D; border: 1px solid #272C35;"
               " border-radius: 4px; outline: 0; }"
               "QListWidget:focus { border: 1px solid #1E9C88; }"
               "QListWidget::item { border-radius: 4px; padding: 2px; }"
               "QListWidget::item:hover { background: #242932; }"
               "QListWidget::item:selected { background: #163631; color: #5BDCC7; }"
               "QListWidget::item:focus { border: 1px solid #5BDCC7; }"
               "QListWidget#chosenList::item:selected { background: #1F232B; }"
               "QCheckBox { color: #E4E8EE; spacing: 6px; }"
               "QCheckBox::indicator { width: 16px; height: 16px; image: url(%1); }"
               "QCheckBox::indicator:checked { image: url(%2); }"
               "QCheckBox:focus { color: #5BDCC7; }"
               "QLineEdit, QSpinBox { color: #E4E8EE; background: #15181D;"
               " border: 1px solid #3A404C; border-radius: 4px; padding: 3px 4px; }"
               "QLineEdit:focus, QSpinBox:focus { border-color: #2CC9B0; }"
               "QComboBox { color: #E4E8EE; }"
               "QComboBox:focus { color: #5BDCC7; }"
               "QComboBox QAbstractItemView { color: #E4E8EE; background: #1A1E25;"
               " selection-background-color: #163631; }"
               "QSlider::groove:horizontal { height: 4px; background: #272C35; border-radius: 2px; "
               "}"
               "QSlider::sub-page:horizontal { background: #2CC9B0; border-radius: 2px; }"
               "QSlider::handle:horizontal { width: 12px; margin: -5px 0; border-radius: 6px;"
               " background: #E4E8EE; }"
               "QSlider::handle:horizontal:focus { background: #5BDCC7; }"
               "ColourButton { color: #E4E8EE; background: #2A303A; border: 1px solid #363C48;"
               " border-radius: 4px; padding: 4px 10px; text-align: left; }"
               "ColourButton:hover { background: #343B47; }"
               "ColourButton:focus { border-color: #2CC9B0; }")
        .arg(skin.skinPath(QStringLiteral("check_normal.png")),
             skin.skinPath(QStringLiteral("check_checked.png")));
}

}  // namespace

EffectControlView::EffectControlView(QWidget* parent) : QWidget(parent) {
    setStyleSheet(pageStyleSheet());

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    // Each button keeps its id as a property for onButtonClicked to read back, and buttons_ and
    // marks_ fill in id order so that showPage can index both by id.
    for (int id = 0; id < ButtonCount; ++id) {
        auto* button = new ButtonSkin(QString::fromLatin1(kButtons[id].image), this);
        button->setProperty("id", id);
        // Reached with Tab and pressed with Space, unlike the panel's tabs.
        button->setFocusPolicy(Qt::StrongFocus);
        button->setAccessibleName(tr(kButtons[id].name));
        button->setToolTip(tr(kButtons[id].hint));
        // A skin without the image still leaves a usable button, showing the name as its text.
        if (!button->hasImage())
            button->setText(tr(kButtons[id].name));
        connect(button, &QPushButton::clicked, this, &EffectControlView::onButtonClicked);
        // A line under the button of the page that shows.
        auto* mark = new QFrame(this);
        mark->setObjectName(QStringLiteral("buttonMark"));
        mark->setFixedHeight(2);
        auto* cell = new QVBoxLayout;
        cell->setSpacing(3);
        cell->addWidget(button);
        cell->addWidget(mark);
        buttonRow->addLayout(cell);
        buttons_.append(button);
        marks_.append(mark);
    }
    // The stretch keeps the buttons packed at the left.
    buttonRow->addStretch();

    stack_ = new QStackedWidget(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(10);
    column->addLayout(buttonRow);
    // Stretch factor 1 gives the stack all the height left under the buttons.
    column->addWidget(stack_, 1);

    // Deferred to the event loop, so the sub-pages are made after construction returns rather than
    // inside it.
    QTimer::singleShot(0, this, &EffectControlView::loadFromDb);
}

PrettifyPendantView* EffectControlView::prettifyPendantView() const {
    return qobject_cast<PrettifyPendantView*>(pages_.value(pageKey(SkinLookButton)));
}

CaptionView* EffectControlView::captionView() const {
    return qobject_cast<CaptionView*>(pages_.value(pageKey(CaptionButton)));
}

BackgroundView* EffectControlView::backgroundView() const {
    return qobject_cast<BackgroundView*>(pages_.value(pageKey(BackgroundButton)));
}

void EffectControlView::createFirstPage() {
    // Shows the skin looks only when no page is showing yet, so a page picked before this runs
    // stays shown.
    if (current_ < 0)
        showPage(SkinLookButton);
    // The caption's and the background's stored settings matter at start-up as much as the
    // look's and pendant's.
    page(CaptionButton);
    page(BackgroundButton);
}

void EffectControlView::onButtonClicked() {
    QObject* button = sender();
    if (!button)
        return;
    bool ok = false;
    // sender() is null when the slot is called directly, and a missing or out-of-range id is
    // ignored rather than indexing past the lists.
    const int id = button->property("id").toInt(&ok);
    if (ok && id >= 0 && id < ButtonCount)
        showPage(id);
}

void EffectControlView::showPage(int id) {
    // Buttons 0 and 1 reach the same PrettifyPendantView through pageKey, and the id picks the
    // list here. For example, showPage(1) looks up key 0, makes or reuses that view and shows its
    // pendant list.
    QWidget* shown = page(id);
    if (auto* prettify = qobject_cast<PrettifyPendantView*>(shown))
        prettify->showList(id == PendantButton ? PrettifyPendantView::PendantList
                                               : PrettifyPendantView::SkinLookList);
    stack_->setCurrentWidget(shown);
    current_ = id;
    for (int other = 0; other < ButtonCount; ++other) {
        QFrame* mark = marks_[other];
        // The style sheet colours a mark by its current property, and a style re-reads such a
        // selector only on a repolish, so each mark is unpolished and polished after the change.
        mark->setProperty("current", other == id);
        mark->style()->unpolish(mark);
        mark->style()->polish(mark);
        // Screen readers learn which button's page is open from this description, which is cleared
        // on the other buttons.
        buttons_[other]->setAccessibleDescription(other == id ? tr("当前页") : QString());
    }
}

QWidget* EffectControlView::page(int id) {
    // With pendants folded into key 0, at most three pages exist; any key other than caption or
    // background gets the prettify view.
    const int key = pageKey(id);
    if (QWidget* existing = pages_.value(key))
        return existing;
    // The busy cursor shows while the page is made and ends when wait goes out of scope.
    WaitCursor wait;
    QWidget* created = nullptr;
    if (key == CaptionButton)
        created = new CaptionView(this);
    else if (key == BackgroundButton)
        created = new BackgroundView(this);
    else
        created = new PrettifyPendantView(this);
    pages_.insert(key, created);
    stack_->addWidget(created);
    return created;
}

void EffectControlView::loadFromDb() {
    createFirstPage();
}

void EffectControlView::saveToDb() {
    // Pages never made are null here and are skipped.
    if (PrettifyPendantView* prettify = prettifyPendantView())
        prettify->saveToDb();
    if (CaptionView* caption = captionView())
        caption->saveToDb();
    if (BackgroundView* background = backgroundView())
        background->saveToDb();
}
