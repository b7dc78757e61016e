/*
 * Builds one list entry's text, tooltip, accessibility texts, font, colour and icon from five
 * stored values: the path, a boxed thumbnail, the duration text, the playing flag and the
 * unplayable reason. Each setter stores its value and then calls refresh, which rebuilds every
 * shown part from all five values, so no setter leaves an outdated part. The constructor starts
 * with the skin's default video picture and no duration, which shows as "--:--" until setInfo
 * arrives.
 */
#include "VideoItem.h"

#include <QFileInfo>
#include <QIcon>

#include "MediaListView.h"
#include "SkinStyle.h"

namespace {

const QColor kPlayingText(0x2C, 0xC9, 0xB0);
const QColor kUnplayableText(0x7A, 0x81, 0x8C);

}  // namespace

VideoItem::VideoItem(const QString& path)
    : path_(path)
    , thumbnail_(MediaListView::boxedThumbnail(
          SkinStyle::instance().pixmap(QStringLiteral("video/img_video_other.png")))) {
    refresh();
}

QString VideoItem::durationText(int playTimeMs) {
    // Zero or negative times give "00:00", and milliseconds are cut off rather than rounded: 61999
    // ms gives 61 s, shown as "01:01".
    const int seconds = playTimeMs > 0 ? playTimeMs / 1000 : 0;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void VideoItem::setInfo(const QPixmap& thumbnail, int playTimeMs) {
    if (!thumbnail.isNull())
        thumbnail_ = MediaListView::boxedThumbnail(thumbnail);
    duration_ = durationText(playTimeMs);
    refresh();
}

void VideoItem::setPlaying(bool playing) {
    playing_ = playing;
    refresh();
}

void VideoItem::setUnplayable(const QString& reason) {
    unplayable_ = reason;
    refresh();
}

void VideoItem::refresh() {
    const QString name = QFileInfo(path_).fileName();
    QString detail;
    QString state;
    // An unplayable reason outranks playing: the detail line then shows only the unplayable text,
    // with no duration and no play mark.
    if (isUnplayable()) {
        detail = tr("无法播放");
        state = tr("无法播放：%1").arg(unplayable_);
    } else {
        detail = hasInfo() ? duration_ : QStringLiteral("--:--");
        if (playing_) {
            detail += QStringLiteral("  ▶ ") + tr("正在播放");
            state = tr("正在播放");
        }
    }
    setText(name + QLatin1Char('\n') + detail);
    setData(Qt::AccessibleTextRole, name + tr("，") + detail);

    QStringList tip{path_};
    if (hasInfo())
        tip.append(tr("时长 %1").arg(duration_));
    if (!state.isEmpty())
        tip.append(state);
    setToolTip(tip.join(QLatin1Char('\n')));
    setData(Qt::AccessibleDescriptionRole, tip.join(tr("，")));

    QFont bold = font();
    bold.setBold(playing_);
    setFont(bold);
    if (isUnplayable())
        setForeground(kUnplayableText);
    else if (playing_)
        setForeground(kPlayingText);
    else
        setData(Qt::ForegroundRole, QVariant());
    const QIcon icon(thumbnail_);
    // The icon's Disabled mode supplies the greyed picture, taken at the list's thumbnail size.
    setIcon(isUnplayable() ? QIcon(icon.pixmap(MediaListView::ThumbnailSize, QIcon::Disabled))
                           : icon);
}
