#include "PicItem.h"

#include <QFileInfo>
#include <QIcon>
#include <QImageReader>

#include "MediaListView.h"
#include "VideoInfoRequest.h"

namespace {

// The picture's size fitted into the thumbnail box, so that the cached thumbnail keeps its
// proportions; the box itself when the size cannot be read.
QSize fittedSize(const QString& path) {
    const QSize size = QImageReader(path).size();
    if (!size.isValid() || size.isEmpty())
        return MediaListView::ThumbnailSize;
    return size.scaled(MediaListView::ThumbnailSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

}  // namespace

PicItem::PicItem(const QString& path) : path_(path) {
    const QSize size = fittedSize(path);
    const QPixmap thumbnail =
        VideoInfoRequest::instance()->pictureThumbnail(path, true, size.width(), size.height());
    hasThumbnail_ = !thumbnail.isNull();
    setIcon(QIcon(MediaListView::boxedThumbnail(thumbnail)));
    const QString name = QFileInfo(path).fileName();
    setText(name);
    setToolTip(hasThumbnail_ ? path : path + QStringLiteral("\n无法读取这张图片"));
    setData(Qt::AccessibleTextRole, name);
    setData(Qt::AccessibleDescriptionRole, toolTip());
}
