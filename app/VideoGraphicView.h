#pragma once

#include <memory>

#include <QString>
#include <QTimer>

#include "MediaListView.h"
#include "VideoInfoQt.h"

class VideoFileSource;
class VideoItem;

// The media file page's list and its play list source. Every entry shows the file's thumbnail
// and duration from the media info service; twice a second the entry of the file now playing
// is marked. A file the player gives up on (missing, no media, no picture) stays listed with
// the reason, and the play list moves on; once every file failed, the source leaves the pump
// and the view says so. The source leaves the pump when the list empties and when the view
// goes.
class VideoGraphicView : public MediaListView {
    Q_OBJECT

public:
    static constexpr int MarkIntervalMs = 500;
    // The kinds the add dialog names first.
    // The file dialog's filter as the source text (its suffixes name what the list takes) and in
    // the user's language.
    static const QString FileFilter;
    static QString fileFilterText();

    explicit VideoGraphicView(QWidget* parent = nullptr);
    ~VideoGraphicView() override;

    VideoFileSource* source() const { return source_.get(); }
    VideoItem* videoItem(const QString& path) const;
    QString playingPath() const { return playingPath_; }

    // Existing files only; a listed path changes nothing.
    void addFile(const QString& path);
    void addPaths(const QStringList& paths) override;
    void removeFile(const QString& path) override;
    void removeAll() override;
    // An entry the player gave up on is tried again.
    void play(const QString& path) override;
    void saveList();

public slots:
    void onVideoInfoGet(const VideoInfoQt& info);
    void onVideoFileAdd(const QString& path);
    void onVideoFileRemove(const QString& path);
    void loadFromDb();

signals:
    // Every listed file failed: nothing is left to play and the source left the pump.
    void sig_allFilesFailed(int count);

private:
    void updatePlayingMark();
    void markUnplayable(const QString& path);

    std::unique_ptr<VideoFileSource> source_;
    QString playingPath_;
    // The path this view is taking out of the source itself: its notice is no failure.
    QString removing_;
    QTimer markTimer_;
};
