/*
 * Builds the effects page: a stack holding two picture lists, a list of chosen effects below it,
 * and a button that clears all choices. The skin looks come from a fixed list of names; the
 * pendants are read from a skin folder on a short-lived thread. Choosing an entry adds a line to
 * the chosen list and puts a SkinColorEffect or a GifMixerEffect on the FramePump; one skin look
 * and one pendant can be chosen at a time. The stored choices are read once, on the first
 * event-loop turn after construction. A stored pendant waits in pendingPendant_ until the pendants
 * are read, and the destructor stores the choices and takes the effects off the pump.
 */
#include "PrettifyPendantView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "ButtonSkin.h"
#include "EffectChoice.h"
#include "EffectItemList.h"
#include "FramePump.h"
#include "GifMixerEffect.h"
#include "PrettifyOptList.h"
#include "SettingsStore.h"
#include "SkinColorEffect.h"
#include "SkinStyle.h"

namespace {

const QSize kLookPictureSize(64, 64);
const QSize kPendantPictureSize(80, 60);
// The page's own surface, behind transparent parts of a pendant's thumbnail.
const QColor kThumbnailBackdrop(0x12, 0x14, 0x19);

// The same value stands for an entry in a picture list and for its line in the chosen list, which
// is how removeLine finds the line again.
QVariant choiceValue(EffectChoice::Kind kind, int index) {
    return QVariant::fromValue(EffectChoice{kind, index});
}

// The index stored in |section|: -1 when none is stored, or when what is stored is no number.
int storedIndex(int section) {
    QVariant value;
    SettingsStore::instance().loadSection(section, value);
    // Covers both a missing section and a stored empty value, such as saveToDb writes when nothing
    // is chosen.
    if (value.isNull() || !value.isValid())
        return -1;
    bool ok = false;
    // A stored "3" still reads as 3; text that is no number gives ok false, and the warning.
    const int index = value.toInt(&ok);
    if (!ok) {
        qWarning("effect page: settings section %d holds no index (%s), ignored", section,
                 qUtf8Printable(value.toString()));
        return -1;
    }
    return index;
}

}  // namespace

const QStringList& PrettifyPendantView::skinLookNames() {
    // Each name is both the base name of its picture file ("effect/" + name + ".png") and its
    // translation key, and its position is the preset passed to SkinColorEffect::setPreset.
    static const QStringList names = {
        QStringLiteral(QT_TR_NOOP("自然美白")), QStringLiteral(QT_TR_NOOP("深度美白")),
        QStringLiteral(QT_TR_NOOP("自然美肤")), QStringLiteral(QT_TR_NOOP("唯美")),
        QStringLiteral(QT_TR_NOOP("清新")),     QStringLiteral(QT_TR_NOOP("亮度提升")),
        QStringLiteral(QT_TR_NOOP("妖姬")),     QStringLiteral(QT_TR_NOOP("暧昧")),
        QStringLiteral(QT_TR_NOOP("魅惑")),
    };
    return names;
}

QString PrettifyPendantView::skinLookLabel(int index) {
    const QStringList& names = skinLookNames();
    // The untranslated name is translated here; an index out of range gives an empty string.
    return index >= 0 && index < names.size() ? tr(names[index].toUtf8().constData()) : QString();
}

QString PrettifyPendantView::pendantFolder() {
    return SkinStyle::instance().skinPath(QStringLiteral("effect/挂件"));
}

PrettifyPendantView::PrettifyPendantView(QWidget* parent) : QWidget(parent) {
    skinLooks_ = new EffectItemList(kLookPictureSize, this);
    skinLooks_->setObjectName(QStringLiteral("skinLookList"));
    skinLooks_->setAccessibleName(tr("美颜效果"));
    skinLooks_->setToolTip(tr("美颜效果：单击或按回车键选用"));
    const QStringList& names = skinLookNames();
    for (int id = 0; id < names.size(); ++id) {
        // The picture is looked up by the untranslated name, while the label and tip use the
        // translated one.
        skinLooks_->addEntry(SkinStyle::instance().pixmap(QStringLiteral("effect/") + names[id] +
                                                          QStringLiteral(".png")),
                             skinLookLabel(id),
                             tr("美颜效果“%1”：单击或按回车键选用").arg(skinLookLabel(id)),
                             choiceValue(EffectChoice::SkinLook, id));
    }

    lists_ = new QStackedWidget(this);
    lists_->addWidget(skinLooks_);
    // showList uses SkinLookList and PendantList as stack indices, so this order has to match
    // their values.
    lists_->addWidget(buildPendantPage());

    auto* title = new QLabel(tr("已选择特效："), this);
    title->setObjectName(QStringLiteral("chosenTitle"));
    clear_ = new ButtonSkin(QStringLiteral("effect/btn_clear.png"), this);
    // onButtonClicked acts only for id 0.
    clear_->setProperty("id", 0);
    clear_->setFocusPolicy(Qt::StrongFocus);
    clear_->setAccessibleName(tr("清空"));
    clear_->setToolTip(tr("清空：取消所有已选择的特效"));
    if (!clear_->hasImage())
        clear_->setText(tr("清空"));
    connect(clear_, &ButtonSkin::clicked, this, &PrettifyPendantView::onButtonClicked);

    chosen_ = new PrettifyOptList(this);
    chosen_->setObjectName(QStringLiteral("chosenList"));
    chosen_->setAccessibleName(tr("已选择特效"));
    chosen_->setToolTip(tr("已选择特效：单击行尾的关闭按钮或按 Delete 键移除"));
    title->setBuddy(chosen_);

    connect(skinLooks_, &EffectItemList::sig_onMouseClicked, this,
            &PrettifyPendantView::onItemClicked);
    connect(pendants_, &EffectItemList::sig_onMouseClicked, this,
            &PrettifyPendantView::onItemClicked);
    connect(chosen_, &PrettifyOptList::sig_onRemoveItem, this, &PrettifyPendantView::onRemoveItem);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(title);
    titleRow->addStretch();
    titleRow->addWidget(clear_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(lists_, 3);
    column->addLayout(titleRow);
    column->addWidget(chosen_, 1);

    setTabOrder(skinLooks_, pendants_);
    setTabOrder(pendants_, clear_);
    setTabOrder(clear_, chosen_);

    readPendants();
    // Deferred to the first turn of the event loop, so that the stored choices are applied once
    // the constructor has returned.
    QTimer::singleShot(0, this, &PrettifyPendantView::loadFromDb);
}

PrettifyPendantView::~PrettifyPendantView() {
    // Done first, while the chosen indices still hold the user's choices.
    saveToDb();
    // The effects are taken off the pump before their unique pointers destroy them with this view.
    if (skinEffect_)
        FramePump::instance().removeEffect(skinEffect_.get());
    if (pendantEffect_)
        FramePump::instance().removeEffect(pendantEffect_.get());
}

QWidget* PrettifyPendantView::buildPendantPage() {
    auto* page = new QWidget(this);
    pendants_ = new EffectItemList(kPendantPictureSize, page);
    pendants_->setObjectName(QStringLiteral("pendantList"));
    pendants_->setAccessibleName(tr("挂件"));
    pendants_->setToolTip(tr("挂件：单击或按回车键选用"));
    pendantStatus_ = new QLabel(tr("正在读取挂件…"), page);
    pendantStatus_->setObjectName(QStringLiteral("pendantStatus"));
    pendantStatus_->setAlignment(Qt::AlignCenter);
    pendantStatus_->setWordWrap(true);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pendants_, 1);
    column->addWidget(pendantStatus_);
    return page;
}

void PrettifyPendantView::showList(int index) {
    // Any other value shows the skin looks.
    lists_->setCurrentIndex(index == PendantList ? PendantList : SkinLookList);
}

int PrettifyPendantView::shownList() const {
    return lists_->currentIndex();
}

QString PrettifyPendantView::pendantPath(int index) const {
    // Empty for an index out of range, such as before the pendants have been read.
    return index >= 0 && index < pendantEntries_.size() ? pendantEntries_[index].path : QString();
}

void PrettifyPendantView::readPendants() {
    const QString folder = pendantFolder();
    // Shared by the reading thread, which fills it, and the finished handler, which reads it only
    // after the thread has ended.
    auto catalog = std::make_shared<PendantCatalog>();
    QThread* reader = QThread::create([catalog, folder] {
        *catalog = PendantCatalog::read(folder, kPendantPictureSize, kThumbnailBackdrop);
    });
    // Gone with the view, the connection drops the result.
    connect(reader, &QThread::finished, this, [this, catalog] { onPendantsRead(*catalog); });
    // The thread object deletes itself once it has finished.
    connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    reader->start();
}

void PrettifyPendantView::onPendantsRead(const PendantCatalog& catalog) {
    for (const QString& problem : catalog.unreadable)
        qWarning("effect page: pendant left out, it cannot be read: %s", qUtf8Printable(problem));
    // A pendant's index is its position in catalog.entries, and that index is the value its
    // entries and lines carry.
    pendantEntries_ = catalog.entries;
    for (int index = 0; index < pendantEntries_.size(); ++index) {
        const PendantCatalog::Entry& entry = pendantEntries_[index];
        pendants_->addEntry(QPixmap::fromImage(entry.thumbnail), entry.name,
                            tr("挂件“%1”：单击或按回车键选用").arg(entry.name),
                            choiceValue(EffectChoice::Pendant, index));
    }
    // The text is always set, but the label shows only when no pendant could be read.
    pendantStatus_->setText(tr("挂件文件夹中没有可用的挂件"));
    pendantStatus_->setVisible(pendantEntries_.isEmpty());
    pendantsRead_ = true;

    // Cleared before use, so a stored index that is out of range is tried once, warned about, and
    // dropped.
    const int pending = std::exchange(pendingPendant_, -1);
    if (pending >= 0)
        choosePendant(pending);
    emit sig_pendantsRead();
}

void PrettifyPendantView::onButtonClicked() {
    QObject* button = sender();
    // Acts only for the clear button or for a direct call with no sender.
    if (button && button->property("id").toInt() != 0)
        return;
    chosenSkinLook_ = -1;
    chosenPendant_ = -1;
    pendingPendant_ = -1;
    chosen_->removeAllLines();
    skinLooks_->setChosen(-1);
    pendants_->setChosen(-1);
    // Kept, so that the next look puts the same effect back.
    if (skinEffect_)
        FramePump::instance().removeEffect(skinEffect_.get());
    if (pendantEffect_)
        FramePump::instance().removeEffect(pendantEffect_.get());
}

void PrettifyPendantView::onItemClicked(QVariant value) {
    if (!value.canConvert<EffectChoice>())
        return;
    const EffectChoice choice = value.value<EffectChoice>();
    if (choice.kind == EffectChoice::SkinLook)
        chooseSkinLook(choice.index);
    else
        choosePendant(choice.index);
}

void PrettifyPendantView::onRemoveItem(QVariant value) {
    if (!value.canConvert<EffectChoice>())
        return;
    // The line goes whatever it holds; the effect is dropped only when the value is the current
    // choice of its kind.
    chosen_->removeLine(value);
    const EffectChoice choice = value.value<EffectChoice>();
    if (choice.kind == EffectChoice::Pendant && choice.index == chosenPendant_)
        dropPendant();
    else if (choice.kind == EffectChoice::SkinLook && choice.index == chosenSkinLook_)
        dropSkinLook();
}

void PrettifyPendantView::chooseSkinLook(int index) {
    // Choosing the current look again changes nothing.
    if (index == chosenSkinLook_)
        return;
    if (index < 0 || index >= skinLookNames().size()) {
        qWarning("effect page: there is no skin look %d", index);
        return;
    }
    // One skin look at a time: the line of the earlier look makes way for the new one.
    if (chosenSkinLook_ >= 0)
        chosen_->removeLine(choiceValue(EffectChoice::SkinLook, chosenSkinLook_));
    const QString& name = skinLookNames()[index];
    chosen_->addLine(
        SkinStyle::instance().pixmap(QStringLiteral("effect/") + name + QStringLiteral(".png")),
        skinLookLabel(index), choiceValue(EffectChoice::SkinLook, index));
    chosenSkinLook_ = index;
    skinLooks_->setChosen(index);

    // Made once and reused across looks; only the preset changes, and the effect is added to the
    // pump on each choice.
    if (!skinEffect_)
        skinEffect_ = std::make_unique<SkinColorEffect>();
    skinEffect_->setPreset(index);
    FramePump::instance().addEffect(skinEffect_.get());
}

void PrettifyPendantView::choosePendant(int index) {
    if (index == chosenPendant_)
        return;
    if (index < 0 || index >= pendantEntries_.size()) {
        qWarning("effect page: there is no pendant %d in %s", index,
                 qUtf8Printable(pendantFolder()));
        return;
    }
    if (chosenPendant_ >= 0)
        chosen_->removeLine(choiceValue(EffectChoice::Pendant, chosenPendant_));
    const PendantCatalog::Entry& entry = pendantEntries_[index];
    chosen_->addLine(QPixmap::fromImage(entry.thumbnail), entry.name,
                     choiceValue(EffectChoice::Pendant, index));

    // Unlike the skin effect, a new GifMixerEffect is made for each pendant from its file path;
    // the old one is taken off the pump first.
    if (pendantEffect_)
        FramePump::instance().removeEffect(pendantEffect_.get());
    pendantEffect_ = std::make_unique<GifMixerEffect>(entry.path.toStdWString().c_str());
    FramePump::instance().addEffect(pendantEffect_.get());
    // Recorded only once the effect is in place, so an index out of range above leaves the earlier
    // choice as it was.
    chosenPendant_ = index;
    pendants_->setChosen(index);
}

void PrettifyPendantView::dropSkinLook() {
    chosenSkinLook_ = -1;
    skinLooks_->setChosen(-1);
    if (skinEffect_) {
        FramePump::instance().removeEffect(skinEffect_.get());
        // Dropping destroys the effect, while onButtonClicked only takes it off the pump.
        skinEffect_.reset();
    }
}

void PrettifyPendantView::dropPendant() {
    chosenPendant_ = -1;
    pendants_->setChosen(-1);
    if (pendantEffect_) {
        FramePump::instance().removeEffect(pendantEffect_.get());
        pendantEffect_.reset();
    }
}

void PrettifyPendantView::loadFromDb() {
    // Runs once; loaded_ also lets saveToDb write, so a view that goes before loading leaves the
    // stored choices as they are.
    if (std::exchange(loaded_, true))
        return;
    const int look = storedIndex(SkinLookSection);
    if (look >= 0)
        chooseSkinLook(look);
    const int pendant = storedIndex(PendantSection);
    if (pendant < 0)
        return;
    // Before the pendant list is read no index can be checked, so the choice waits for
    // onPendantsRead.
    if (pendantsRead_)
        choosePendant(pendant);
    else
        pendingPendant_ = pendant;
}

void PrettifyPendantView::saveToDb() {
    if (!loaded_)
        return;
    SettingsStore& store = SettingsStore::instance();
    store.saveSection(SkinLookSection,
                      chosenSkinLook_ >= 0 ? QVariant(chosenSkinLook_) : QVariant());
    // A stored pendant still waiting for the list is still the user's choice.
    const int pendant = chosenPendant_ >= 0 ? chosenPendant_ : pendingPendant_;
    store.saveSection(PendantSection, pendant >= 0 ? QVariant(pendant) : QVariant());
}
