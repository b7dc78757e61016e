#include "ControlView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ButtonSkin.h"
#include "CameraControlView.h"
#include "EffectControlView.h"
#include "PicControlView.h"
#include "RecordControlView.h"
#include "RecordingFiles.h"
#include "VideoControlView.h"
#include "WaitCursor.h"

namespace {

const char* const kTabImages[ControlView::PageCount] = {
    "main/btn_camera_tab.png", "main/btn_effect_tab.png", "main/btn_video_tab.png",
    "main/btn_pic_tab.png",    "main/btn_record_tab.png",
};

}  // namespace

ControlView::ControlView(QWidget* parent) : QWidget(parent) {
    // The application's combo-box rule draws the skin's frame; on the panel's dark ground the
    // text and the open list need light colours of their own.
    setStyleSheet(
        QStringLiteral("QComboBox { color: #E4E8EE; }"
                       "QComboBox:focus { color: #5BDCC7; }"
                       "QComboBox QAbstractItemView { color: #E4E8EE; background: #1A1E25;"
                       " selection-background-color: #163631; }"));
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(4, 4, 4, 4);
    tabRow->setSpacing(4);
    for (int id = 0; id < PageCount; ++id) {
        auto* tab = new ButtonSkin(QString::fromLatin1(kTabImages[id]), this);
        tab->setCheckable(true);
        tab->setProperty("id", id);
        connect(tab, &QPushButton::clicked, this, &ControlView::onButtonClicked);
        tabRow->addWidget(tab);
        tabs_.append(tab);
    }
    tabRow->addStretch();

    stack_ = new QStackedWidget(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(tabRow);
    column->addWidget(stack_, 1);

    tabs_[CameraPage]->click();
}

void ControlView::onButtonClicked() {
    QObject* button = sender();
    if (!button)
        return;
    bool ok = false;
    const int id = button->property("id").toInt(&ok);
    if (!ok || id < 0 || id >= PageCount)
        return;

    for (ButtonSkin* tab : std::as_const(tabs_))
        tab->setChecked(tab == button);

    if (QWidget* existing = pages_.value(id)) {
        stack_->setCurrentWidget(existing);
        return;
    }
    WaitCursor wait;
    QWidget* created = createPage(id);
    pages_.insert(id, created);
    stack_->addWidget(created);
    stack_->setCurrentWidget(created);
}

void ControlView::loadFromDb() {
    if (pages_.contains(EffectPage))
        return;
    auto* effect = new EffectControlView(this);
    pages_.insert(EffectPage, effect);
    stack_->addWidget(effect);
    effect->createFirstPage();
    // Takes an earlier run left unsaved (kept for later, a crash) are offered at once.
    if (!RecordingFiles::leftBehindTakes().isEmpty())
        tabs_[RecordPage]->click();
}

QWidget* ControlView::createPage(int id) {
    switch (id) {
        case CameraPage:
            return new CameraControlView(this);
        case EffectPage:
            return new EffectControlView(this);
        case VideoPage:
            return new VideoControlView(this);
        case PicPage:
            return new PicControlView(this);
        default:
            return new RecordControlView(this);
    }
}
