/*
 * Picture page of the control panel: it builds a PlayListPage around a new PicGraphicView, adds a
 * fit-mode choice beside the page's play-order box, and passes both boxes' indexes to the view's
 * slideshow source. Both indexes are stored in section kSection of the settings; loading waits for
 * the event loop and applies the restored indexes to the source, and the destructor writes them
 * back.
 */
#include "PicControlView.h"

#include <QComboBox>
#include <QMap>
#include <QTimer>

#include "PicFileSource.h"
#include "PicGraphicView.h"
#include "SettingsStore.h"

namespace {

constexpr int kSection = 4;
const QString kPlayOrderKey = QStringLiteral("playseq");
const QString kRatioKey = QStringLiteral("keepRatio");

PlayListPage::Texts pageTexts() {
    return {PicControlView::tr("选择图片"),
            PicGraphicView::fileFilterText(),
            PicControlView::tr("添加图片"),
            PicControlView::tr("添加图片到列表（也可以把图片从文件管理器拖到列表里）"),
            PicControlView::tr("清空图片列表并停止放映"),
            PicControlView::tr("从列表中删除选中的图片（Delete 键）"),
            PicControlView::tr("放映图片，从选中的图片开始（回车或双击也可放映）"),
            PicControlView::tr("图片列表"),
            PicControlView::tr("图片列表：方向键选择，回车放映，Delete 删除，可拖入图片文件")};
}

// |key|'s stored index when it names an item of |box|, else the first item.
void selectStored(QComboBox* box, const QMap<QString, QString>& values, const QString& key) {
    // A missing key reads as "0", and text that is not a number also gives 0; an index outside the
    // box, such as 5 in a two-item box or -1, falls back to item 0.
    const int stored = values.value(key, QStringLiteral("0")).toInt();
    box->setCurrentIndex(stored >= 0 && stored < box->count() ? stored : 0);
}

}  // namespace

PicControlView::PicControlView(QWidget* parent)
    : PlayListPage(new PicGraphicView, pageTexts(), parent)
    , view_(static_cast<PicGraphicView*>(list()))
    , ratio_(addChoice(tr("画面适应"), {tr("自适应"), tr("拉伸")},
                       tr("自适应：保持图片比例；拉伸：铺满整个画面"))) {
    // Both boxes are connected before loadFromDb runs, so restoring an index that differs from the
    // current one reaches the source through these slots.
    connect(playOrderBox(), &QComboBox::currentIndexChanged, this, &PicControlView::onPlayChanged);
    connect(ratio_, &QComboBox::currentIndexChanged, this, &PicControlView::onRatioChanged);
    finishTabOrder();
    QTimer::singleShot(0, this, &PicControlView::loadFromDb);
}

PicControlView::~PicControlView() {
    saveToDb();
}

void PicControlView::onPlayChanged(int index) {
    // Every index other than 0 becomes order 1, so any further entry in the box would also mean
    // list order.
    view_->source()->setPlayOrder(index == 0 ? 0 : 1);
}

void PicControlView::onRatioChanged(int index) {
    view_->source()->setKeepRatio(index == 0);
}

void PicControlView::loadFromDb() {
    QMap<QString, QString> values;
    SettingsStore::instance().loadMap(kSection, values);
    selectStored(playOrderBox(), values, kPlayOrderKey);
    selectStored(ratio_, values, kRatioKey);
    // Applied by hand because setCurrentIndex emits no change when the stored index equals the
    // current one, and the source must still get the value.
    onPlayChanged(playOrderBox()->currentIndex());
    onRatioChanged(ratio_->currentIndex());
}

void PicControlView::saveToDb() {
    QMap<QString, QString> values;
    values.insert(kPlayOrderKey, QString::number(playOrderBox()->currentIndex()));
    values.insert(kRatioKey, QString::number(ratio_->currentIndex()));
    SettingsStore::instance().saveMap(kSection, values);
}
