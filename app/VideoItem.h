#pragma once

#include <QCoreApplication>
#include <QListWidgetItem>
#include <QPixmap>
#include <QString>

// One entry of the media file list: the file's thumbnail (a default picture until the media
// info arrives), its name, its duration, and whether it is playing now or could not be played.
class VideoItem : public QListWidgetItem {
    Q_DECLARE_TR_FUNCTIONS(VideoItem)

public:
    explicit VideoItem(const QString& path);

    QString path() const { return path_; }

    // "mm:ss" with whole minutes that do not wrap at an hour (4500 s give "75:00").
    static QString durationText(int playTimeMs);

    // A null |thumbnail| keeps the default picture.
    void setInfo(const QPixmap& thumbnail, int playTimeMs);
    bool hasInfo() const { return !duration_.isEmpty(); }
    QString duration() const { return duration_; }

    void setPlaying(bool playing);
    bool isPlaying() const { return playing_; }

    // Why the player gave up on the file; an empty reason makes it playable again.
    void setUnplayable(const QString& reason);
    bool isUnplayable() const { return !unplayable_.isEmpty(); }
    QString unplayableReason() const { return unplayable_; }

private:
    void refresh();

    QString path_;
    QPixmap thumbnail_;
    QString duration_;
    bool playing_ = false;
    QString unplayable_;
};
