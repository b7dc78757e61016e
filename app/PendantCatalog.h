#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// The pendants of a folder: every "*.gif" in name order, each with a thumbnail of its first
// frame. Reading decodes a frame of every file, so it runs off the GUI thread; it touches no
// widget.
struct PendantCatalog {
    struct Entry {
        QString path;
        QString name;  // the file name without its extension
        QImage thumbnail;
    };

    QList<Entry> entries;
    // Files that could not be decoded, each with the reader's reason.
    QStringList unreadable;

    // The thumbnail keeps the frame's proportions inside |thumbnailSize|, drawn over |backdrop|
    // so that a transparent pendant shows.
    static PendantCatalog read(const QString& folder, const QSize& thumbnailSize,
                               const QColor& backdrop);
};
