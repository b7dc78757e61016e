#include "ControlView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QShortcut>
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
        // The page tabs take part in Tab and carry names for those who cannot see them.
        tab->setFocusPolicy(Qt::TabFocus);
        tab->setAccessibleName(tabName(id));
        tab->setToolTip(tr("%1（Ctrl+%2）").arg(tabName(id)).arg(id + 1));
        // Ctrl+1 … Ctrl+5 open the pages from anywhere in the window.
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + id)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, tab, &QAbstractButton::click);
        connect(tab, &QPushButton::clicked, this, &ControlView::onButtonClicked);
        // Screen readers toggle a checkable button rather than click it: a tab toggled on opens
        // its page, and the tab of the page in view stays checked.
        connect(tab, &QAbstractButton::toggled, this, [this, tab, id](bool checked) {
            if (checked)
                showPage(id);
            else if (pages_.value(id) && stack_->currentWidget() == pages_.value(id))
                tab->setChecked(true);
        });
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

    // Ctrl+Tab and Ctrl+Shift+Tab step through the pages, round.
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
    for (QShortcut* shortcut : {next, previous})
        shortcut->setContext(Qt::WindowShortcut);
    connect(next, &QShortcut::activated, this, [this] { stepPage(1); });
    connect(previous, &QShortcut::activated, this, [this] { stepPage(-1); });
}

QString ControlView::tabName(int id) {
    static const char* const names[PageCount] = {QT_TR_NOOP("摄像头"), QT_TR_NOOP("特效"),
                                                 QT_TR_NOOP("视频"), QT_TR_NOOP("图片"),
                                                 QT_TR_NOOP("录制")};
    return id >= 0 && id < PageCount ? tr(names[id]) : QString();
}

int ControlView::currentPage() const {
    for (int id = 0; id < PageCount; ++id) {
        if (tabs_[id]->isChecked())
            return id;
    }
    return CameraPage;
}

void ControlView::stepPage(int step) {
    tabs_[(currentPage() + step + PageCount) % PageCount]->click();
}

void ControlView::onButtonClicked() {
    QObject* button = sender();
    if (!button)
        return;
    bool ok = false;
    const int id = button->property("id").toInt(&ok);
    if (!ok || id < 0 || id >= PageCount)
        return;
    showPage(id);
}

void ControlView::showPage(int id) {
    // The page first: a tab unchecked below keeps itself checked while its page is in view.
    if (QWidget* existing = pages_.value(id)) {
        stack_->setCurrentWidget(existing);
    } else {
        WaitCursor wait;
        QWidget* created = createPage(id);
        pages_.insert(id, created);
        stack_->addWidget(created);
        stack_->setCurrentWidget(created);
    }
    for (int other = 0; other < PageCount; ++other)
        tabs_[other]->setChecked(other == id);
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

QWidget* ControlView::ensurePage(int id) {
    if (id < 0 || id >= PageCount)
        return nullptr;
    if (QWidget* existing = pages_.value(id))
        return existing;
    QWidget* created = createPage(id);
    pages_.insert(id, created);
    stack_->addWidget(created);
    return created;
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
