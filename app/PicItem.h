#pragma once

#include <QListWidgetItem>
#include <QString>

// One entry of the picture list: the picture's thumbnail, in proportion, and its name.
class PicItem : public QListWidgetItem {
public:
    explicit PicItem(const QString& path);

    QString path() const { return path_; }
    // False when the picture could not be read for its thumbnail.
    bool hasThumbnail() const { return hasThumbnail_; }

private:
    QString path_;
    bool hasThumbnail_ = false;
};
