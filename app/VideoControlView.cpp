/*
 * The media file page: a PlayListPage around a VideoGraphicView whose play-order box sets the
 * view's source mode. The box's index is kept in settings section 5 under "playseq": it is read
 * one event-loop pass after construction and written back on destruction. When the view reports
 * that every file failed, a window-modal warning replaces any earlier one still open.
 */
#include "VideoControlView.h"

#include <QComboBox>
#include <QMap>
#include <QMessageBox>
#include <QTimer>

#include "SettingsStore.h"
#include "VideoFileSource.h"
#include "VideoGraphicView.h"

namespace {

constexpr int kSection = 5;
const QString kPlayOrderKey = QStringLiteral("playseq");

PlayListPage::Texts pageTexts() {
    return {VideoControlView::tr("选择视频"),
            VideoGraphicView::fileFilterText(),
            VideoControlView::tr("添加视频"),
            VideoControlView::tr("添加视频文件到列表（也可以把文件从文件管理器拖到列表里）"),
            VideoControlView::tr("清空播放列表并停止播放"),
            VideoControlView::tr("从列表中删除选中的视频（Delete 键）"),
            VideoControlView::tr("从选中的视频开始播放（回车或双击也可播放）"),
            VideoControlView::tr("视频列表"),
            VideoControlView::tr("视频列表：方向键选择，回车播放，Delete 删除，可拖入视频文件")};
}

}  // namespace

VideoControlView::VideoControlView(QWidget* parent)
    : PlayListPage(new VideoGraphicView, pageTexts(), parent)
    , view_(static_cast<VideoGraphicView*>(list())) {
    connect(playOrderBox(), &QComboBox::currentIndexChanged, this,
            &VideoControlView::onPlayChanged);
    connect(view_, &VideoGraphicView::sig_allFilesFailed, this,
            &VideoControlView::onAllFilesFailed);
    finishTabOrder();
    QTimer::singleShot(0, this, &VideoControlView::loadFromDb);
}

void VideoControlView::onAllFilesFailed(int count) {
    // Closing the earlier box first means only one warning shows; QPointer reads null once a
    // closed box has deleted itself.
    if (failureMessage_)
        failureMessage_->close();
    // Window-modal without a nested event loop: the player's notice returns at once.
    failureMessage_ =
        new QMessageBox(QMessageBox::Warning, tr("无法播放"),
                        tr("播放列表中的 %n 个视频文件都无法播放，已停止播放。", nullptr, count),
                        QMessageBox::Ok, this);
    failureMessage_->setInformativeText(tr(
        "列表中标为“无法播放”的文件，鼠标停在上面可看到原因。请修复或换用其他视频文件后再播放。"));
    failureMessage_->setAttribute(Qt::WA_DeleteOnClose);
    failureMessage_->open();
}

VideoControlView::~VideoControlView() {
    saveToDb();
}

void VideoControlView::onPlayChanged(int index) {
    // Only two modes reach the source: 0 for index 0, and 1 for every other index.
    view_->source()->setPlayMode(index == 0 ? 0 : 1);
}

void VideoControlView::loadFromDb() {
    QMap<QString, QString> values;
    SettingsStore::instance().loadMap(kSection, values);
    const int stored = values.value(kPlayOrderKey, QStringLiteral("0")).toInt();
    QComboBox* box = playOrderBox();
    // A stored index outside the box's entries, e.g. 5 with two entries, falls back to 0; a
    // non-numeric value also reads as 0.
    box->setCurrentIndex(stored >= 0 && stored < box->count() ? stored : 0);
    // Called directly because setCurrentIndex emits no signal when the index is unchanged, and the
    // source must still get its mode.
    onPlayChanged(box->currentIndex());
}

void VideoControlView::saveToDb() {
    QMap<QString, QString> values;
    values.insert(kPlayOrderKey, QString::number(playOrderBox()->currentIndex()));
    SettingsStore::instance().saveMap(kSection, values);
}
