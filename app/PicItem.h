#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QListWidgetItem>
#include <QString>

// One entry of the picture list: the picture's thumbnail, in proportion, and its name. The
// entry starts with an empty box; the thumbnail comes later, made off the GUI thread.
class PicItem : public QListWidgetItem {
    Q_DECLARE_TR_FUNCTIONS(PicItem)

public:
    explicit PicItem(const QString& path);

    QString path() const { return path_; }
    // A null |thumbnail| marks the picture unreadable, for the reason given.
    void setThumbnail(const QImage& thumbnail, const QString& whyNot);
    // Until the thumbnail has come, and when the picture could not be read for it.
    bool hasThumbnail() const { return hasThumbnail_; }
    bool thumbnailDone() const { return thumbnailDone_; }

private:
    QString path_;
    bool hasThumbnail_ = false;
    bool thumbnailDone_ = false;
};
