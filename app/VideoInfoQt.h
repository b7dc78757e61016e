#pragma once

#include <QImage>
#include <QMetaType>
#include <QString>

// What the media info service knows about one media file: its thumbnail (null when no usable
// picture came in time) and its duration in milliseconds as the player reports it.
struct VideoInfoQt {
    QString path;
    QImage image;
    int playTime = 0;
};

Q_DECLARE_METATYPE(VideoInfoQt)
