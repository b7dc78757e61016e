/*
 * List entry for one picture: it starts with a blank thumbnail box and the file name, then
 * setThumbnail brings the decoded picture or the reason it failed. The tooltip and accessible
 * description always hold the full path, plus a failure note when there is no thumbnail.
 */
#include "PicItem.h"

#include <QFileInfo>
#include <QIcon>
#include <QPixmap>

#include "MediaListView.h"

PicItem::PicItem(const QString& path) : path_(path) {
    setIcon(QIcon(MediaListView::boxedThumbnail(QPixmap())));
    const QString name = QFileInfo(path).fileName();
    setText(name);
    setToolTip(path);
    setData(Qt::AccessibleTextRole, name);
    setData(Qt::AccessibleDescriptionRole, toolTip());
}

void PicItem::setThumbnail(const QImage& thumbnail, const QString& whyNot) {
    // Marks that an answer came, with or without a picture; a failed answer keeps the blank box
    // icon.
    thumbnailDone_ = true;
    hasThumbnail_ = !thumbnail.isNull();
    if (hasThumbnail_)
        setIcon(QIcon(MediaListView::boxedThumbnail(QPixmap::fromImage(thumbnail))));
    QString tip = path_;
    if (!hasThumbnail_) {
        tip += QLatin1Char('\n') + tr("无法读取这张图片");
        if (!whyNot.isEmpty())
            tip += QStringLiteral(" (") + whyNot + QLatin1Char(')');
    }
    setToolTip(tip);
    setData(Qt::AccessibleDescriptionRole, tip);
}
