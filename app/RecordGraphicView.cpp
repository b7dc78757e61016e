/*
 * Builds and keeps up the list of saved recordings. Each row is found by its path through items_
 * and carries its path, play time, missing flag and an asked flag in item data roles. addVideo
 * asks the VideoInfoRequest singleton about the first RowsAskedAtOnce rows; scrolling, resizing
 * and showing ask about whichever rows are then visible. Replies come back through onVideoInfoGet,
 * which finds the row by path and refreshes its icon and text through updateText. Activating a row
 * opens a parentless VideoPreviewDlg, held by QPointer so that the destructor deletes only those
 * still open.
 */
#include "RecordGraphicView.h"

#include <algorithm>

#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>

#include "BoxSiteListener.h"
#include "SkinStyle.h"
#include "TimerLabel.h"
#include "VideoInfoRequest.h"
#include "VideoPreviewDlg.h"

namespace {

// The thumbnail centred on a black tile of the list's icon size, so that every row lines up.
QIcon tileIcon(const QImage& picture) {
    // The tile is filled black first, so the bands left by KeepAspectRatio stay black. A 1920x1080
    // picture scales to 96x54 and is drawn at x 0, y (72-54)/2 = 9.
    QPixmap tile(RecordGraphicView::ThumbnailWidth, RecordGraphicView::ThumbnailHeight);
    tile.fill(Qt::black);
    if (!picture.isNull()) {
        const QImage scaled =
            picture.scaled(tile.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&tile);
        painter.drawImage((tile.width() - scaled.width()) / 2,
                          (tile.height() - scaled.height()) / 2, scaled);
    }
    return QIcon(tile);
}

}  // namespace

RecordGraphicView::RecordGraphicView(QWidget* parent)
    : QListWidget(parent), blankIcon_(tileIcon(QImage())) {
    setAccessibleName(tr("录制文件列表"));
    setToolTip(tr("录制的视频：双击或按回车预览，按 Delete 删除"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setIconSize(QSize(ThumbnailWidth, ThumbnailHeight));
    setSpacing(2);
    setUniformItemSizes(true);
    setWordWrap(true);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral(
        "QListWidget{background: transparent; border: 1px solid #2A313B; color: #E6E9EE;}"
        "QListWidget:focus{border: 1px solid #2CC9B0;}"
        "QListWidget::item{padding: 3px;}"
        "QListWidget::item:selected{background: rgba(44, 201, 176, 70); color: #FFFFFF;}"
        "QListWidget::item:hover:!selected{background: rgba(255, 255, 255, 18);}"));

    // Activation (double-click or Enter, as the tooltip says) opens the preview.
    connect(this, &QListWidget::itemActivated, this, &RecordGraphicView::onItemActivated);
    // Scrolling brings rows into view that may not have been asked about yet.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &RecordGraphicView::askInfoOfRowsInView);
    // Every reply from the singleton arrives here, including replies to other requesters;
    // onVideoInfoGet ignores paths that are not listed.
    connect(VideoInfoRequest::instance(), &VideoInfoRequest::sig_videoInfoGet, this,
            &RecordGraphicView::onVideoInfoGet);
}

RecordGraphicView::~RecordGraphicView() {
    // The dialogs have no parent: they would outlive the list and the program's shutdown.
    for (const QPointer<VideoPreviewDlg>& preview : std::as_const(previews_))
        delete preview.data();
}

void RecordGraphicView::addVideo(const QString& path) {
    if (path.isEmpty() || itemFor(path))
        return;
    auto* item = new QListWidgetItem(this);
    items_.insert(path, item);
    item->setData(PathRole, path);
    item->setData(PlayTimeRole, 0);
    item->setIcon(blankIcon_);
    updateText(item);
    // count() already includes the new row, so rows 1 to 64 are asked about at once. A 65th row
    // waits until it scrolls into view.
    if (count() <= RowsAskedAtOnce)
        askInfo(item);
}

void RecordGraphicView::removeVideo(const QString& path) {
    // take() drops the hash entry, and deleting the item removes its row. An unlisted path gives
    // null, and deleting null does nothing.
    delete items_.take(path);
}

void RecordGraphicView::askInfo(QListWidgetItem* item) {
    if (item->data(InfoAskedRole).toBool())
        return;
    // The flag is set before the existence check, so each row is asked about at most once, even
    // when its file was missing at that moment.
    item->setData(InfoAskedRole, true);
    const QString path = item->data(PathRole).toString();
    if (QFileInfo::exists(path))
        VideoInfoRequest::instance()->requestInfo(path);
}

void RecordGraphicView::askInfoOfRowsInView() {
    const QRect area = viewport()->rect();
    // The spacing between rows hits no row: the first line down (and up) that does.
    const auto rowAt = [&](int from, int step) {
        for (int y = from; y >= area.top() && y <= area.bottom(); y += step) {
            const QModelIndex index = indexAt(QPoint(area.center().x(), y));
            if (index.isValid())
                return index.row();
        }
        return -1;
    };
    const int first = rowAt(area.top(), 1);
    // The list is empty or no row is visible, so there is nothing to ask about.
    if (first < 0)
        return;
    // The bottom scan runs upward to find the last visible row. max() keeps the range non-empty:
    // with only row 3 visible, rows 3 to 3 are asked about.
    const int last = std::max(first, rowAt(area.bottom(), -1));
    for (int row = first; row <= last; ++row)
        askInfo(item(row));
}

void RecordGraphicView::resizeEvent(QResizeEvent* event) {
    // The base class runs first, so the viewport already has its new size when rows are looked up.
    QListWidget::resizeEvent(event);
    askInfoOfRowsInView();
}

QStringList RecordGraphicView::paths() const {
    QStringList list;
    for (int i = 0; i < count(); ++i)
        list.append(item(i)->data(PathRole).toString());
    return list;
}

QStringList RecordGraphicView::selectedPaths() const {
    QStringList list;
    for (int i = 0; i < count(); ++i) {
        if (item(i)->isSelected())
            list.append(item(i)->data(PathRole).toString());
    }
    return list;
}

QString RecordGraphicView::currentPath() const {
    // A current item that is not selected (deselected with Ctrl-click) falls through to the first
    // selected row.
    if (currentItem() && currentItem()->isSelected())
        return currentItem()->data(PathRole).toString();
    const QStringList selected = selectedPaths();
    return selected.isEmpty() ? QString() : selected.first();
}

QListWidgetItem* RecordGraphicView::itemFor(const QString& path) const {
    return items_.value(path);
}

QList<VideoPreviewDlg*> RecordGraphicView::openPreviews() const {
    QList<VideoPreviewDlg*> open;
    for (const QPointer<VideoPreviewDlg>& preview : previews_) {
        if (preview)
            open.append(preview.data());
    }
    return open;
}

void RecordGraphicView::onVideoInfoGet(const VideoInfoQt& info) {
    QListWidgetItem* item = itemFor(info.path);
    // The path is not listed (it was removed meanwhile, or another requester asked about it), so
    // the reply is ignored.
    if (!item)
        return;
    item->setData(PlayTimeRole, info.playTime);
    item->setIcon(info.image.isNull() ? blankIcon_ : tileIcon(info.image));
    updateText(item);
}

void RecordGraphicView::onItemActivated(QListWidgetItem* item) {
    if (!item)
        return;
    const QString path = item->data(PathRole).toString();
    // The file is gone: the row is redrawn as missing, and the message box is shown non-blocking
    // through open() and deletes itself when closed.
    if (!QFileInfo::exists(path)) {
        updateText(item);
        auto* message =
            new QMessageBox(QMessageBox::Information, tr("提示"),
                            tr("录制文件已不存在：\n%1").arg(path), QMessageBox::Ok, this);
        message->setAttribute(Qt::WA_DeleteOnClose);
        message->open();
        return;
    }
    // Play time is stored in milliseconds and the dialog takes seconds: 90500 becomes 90.
    auto* preview = new VideoPreviewDlg(path, item->data(PlayTimeRole).toInt() / 1000,
                                        VideoPreviewDlg::PreviewMode);
    // A signal-to-signal connection passes the dialog's request on as the listener's
    // sig_videoFileAdd.
    connect(preview, &VideoPreviewDlg::sig_addVideo, &BoxSiteListener::instance(),
            &BoxSiteListener::sig_videoFileAdd);
    // Entries of dialogs already closed are dropped, so that previews_ does not grow with every
    // preview.
    previews_.removeAll(nullptr);
    previews_.append(preview);
    preview->showDialog();
}

void RecordGraphicView::keyPressEvent(QKeyEvent* event) {
    // Only Delete with no modifier asks the page to delete; Shift+Delete and the like go to the
    // base class.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        emit sig_deleteRequested();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void RecordGraphicView::showEvent(QShowEvent* event) {
    for (int i = 0; i < count(); ++i)
        updateText(item(i));
    QListWidget::showEvent(event);
    askInfoOfRowsInView();
}

void RecordGraphicView::updateText(QListWidgetItem* item) {
    const QString path = item->data(PathRole).toString();
    const QString name = QFileInfo(path).fileName();
    // Existence is checked again on every update, so a file deleted outside the program shows as
    // missing the next time its row is updated.
    const bool missing = !QFileInfo::exists(path);
    item->setData(MissingRole, missing);
    const QString second =
        missing ? tr("文件已丢失") : TimerLabel::format(item->data(PlayTimeRole).toInt() / 1000);
    item->setText(name + QLatin1Char('\n') + second);
    item->setToolTip(missing ? tr("%1\n文件已丢失，可以从列表中删除").arg(path)
                             : tr("%1\n时长 %2").arg(path, second));
    item->setForeground(missing ? QColor(0x8A, 0x93, 0xA0) : QColor(0xE6, 0xE9, 0xEE));
}
