/*
 * Builds the frame shared by the list pages: one row of skinned buttons taken from kButtons, a
 * grid of labelled combo boxes, and the list below them. Every button reaches the single slot
 * onButtonClick, which acts on the button's "id" property. A derived page adds its own choices
 * through addChoice, then calls finishTabOrder once all controls exist.
 */
#include "PlayListPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "AppLook.h"
#include "ButtonSkin.h"
#include "CustomFileDialog.h"
#include "MediaListView.h"

namespace {

struct ButtonLook {
    const char* image;
    const char* name;
};

// Indexed by ButtonId, so the entries keep the enum's order; the add button has no name here
// because its name comes from Texts.add.
const ButtonLook kButtons[PlayListPage::ButtonCount] = {
    {"effect/btn_add.png", nullptr},
    {"video/btn_clear.png", QT_TRANSLATE_NOOP("PlayListPage", "清空列表")},
    {"video/btn_delete.png", QT_TRANSLATE_NOOP("PlayListPage", "删除选中")},
    {"video/btn_play.png", QT_TRANSLATE_NOOP("PlayListPage", "播放")},
};

}  // namespace

PlayListPage::PlayListPage(MediaListView* list, const Texts& texts, QWidget* parent)
    : QWidget(parent)
    , choiceGrid_(new QGridLayout)
    , list_(list)
    , dialogCaption_(texts.dialogCaption)
    , dialogFilter_(texts.dialogFilter) {
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(4);
    // In ButtonId order, matching kButtons.
    const QString tips[ButtonCount] = {texts.addTip, texts.clearTip, texts.deleteTip,
                                       texts.playTip};
    for (int id = 0; id < ButtonCount; ++id) {
        auto* button = new ButtonSkin(QString::fromLatin1(kButtons[id].image), this);
        button->setProperty("id", id);
        // Reached by Tab and pressed with Space, like any desktop button.
        button->setFocusPolicy(Qt::StrongFocus);
        // tr looks up the translation at run time from the untranslated key that QT_TRANSLATE_NOOP
        // marked.
        AppLook::describe(button, id == AddButton ? texts.add : tr(kButtons[id].name), tips[id]);
        // When the skin picture is missing, the button shows its accessible name as text so that
        // it is not blank.
        if (!button->hasImage())
            button->setText(button->accessibleName());
        connect(button, &QPushButton::clicked, this, &PlayListPage::onButtonClick);
        buttonRow->addWidget(button);
        buttons_.append(button);
    }
    buttonRow->addStretch();

    choiceGrid_->setHorizontalSpacing(8);
    choiceGrid_->setVerticalSpacing(6);
    choiceGrid_->setColumnStretch(1, 1);
    // The first choice, so it takes grid row 0; its item 0 is random play and item 1 is list loop.
    playOrder_ = addChoice(tr("播放顺序"), {tr("随机播放"), tr("列表循环")},
                           tr("随机播放，或按列表顺序循环播放"));

    AppLook::describe(list_, texts.listName, texts.listTip);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    column->addLayout(buttonRow);
    column->addLayout(choiceGrid_);
    column->addWidget(list_, 1);
}

QComboBox* PlayListPage::addChoice(const QString& label, const QStringList& items,
                                   const QString& tip) {
    auto* box = new QComboBox(this);
    box->addItems(items);
    box->setFixedHeight(26);
    AppLook::describe(box, label, tip);
    // The buddy ties the caption to its box, so the box is what the caption names.
    auto* caption = new QLabel(tr("%1：").arg(label), this);
    caption->setStyleSheet(QStringLiteral("color: #E4E8EE;"));
    caption->setBuddy(box);
    // The row is the number of choices made so far: the first choice goes on row 0, the second on
    // row 1.
    const int row = int(choices_.size());
    choiceGrid_->addWidget(caption, row, 0);
    choiceGrid_->addWidget(box, row, 1);
    choices_.append(box);
    return box;
}

void PlayListPage::finishTabOrder() {
    // Chained in pairs: button 0 to 1, 1 to 2, 2 to 3, button 3 to the first choice, through the
    // choices, and the last choice to the list.
    QList<QWidget*> order(buttons_.begin(), buttons_.end());
    order.append(choices_);
    order.append(list_);
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void PlayListPage::onButtonClick() {
    auto* button = qobject_cast<ButtonSkin*>(sender());
    // Ignores a call that did not come from one of this page's buttons, including a direct call
    // with no sender.
    if (button == nullptr || !buttons_.contains(button))
        return;
    switch (button->property("id").toInt()) {
        case AddButton:
            list_->addPaths(
                CustomFileDialog::getOpenFileNames(this, dialogCaption_, dialogFilter_));
            break;
        case ClearButton:
            list_->removeAll();
            break;
        case DeleteButton:
            list_->removeSelected();
            break;
        case PlayButton:
            // Plays from whatever selectedPath returns.
            list_->play(list_->selectedPath());
            break;
        default:
            break;
    }
}
