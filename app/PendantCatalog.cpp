/*
 * Reads a folder's readable GIF files in name order into a catalog. Each file's first frame is
 * decoded, scaled to fit, centred in a thumbnail over the backdrop colour and listed with its path
 * and base name; files that yield no frame are recorded with the reader's error instead and left
 * out of the entries. The catalog is built locally and returned by value.
 */
#include "PendantCatalog.h"

#include <QDir>
#include <QImageReader>
#include <QPainter>

PendantCatalog PendantCatalog::read(const QString& folder, const QSize& thumbnailSize,
                                    const QColor& backdrop) {
    PendantCatalog catalog;
    const QDir dir(folder);
    // Sorted, so that a stored place in the list means the same file on every start.
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.gif")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& file : files) {
        QImageReader reader(file.absoluteFilePath());
        // The format is taken from the file's bytes, so a ".gif" name holding another image kind
        // still decodes when the reader knows that kind.
        reader.setDecideFormatFromContent(true);
        const QImage frame = reader.read();
        if (frame.isNull()) {
            catalog.unreadable.append(file.absoluteFilePath() + QStringLiteral(": ") +
                                      reader.errorString());
            continue;
        }
        QImage thumbnail(thumbnailSize, QImage::Format_ARGB32_Premultiplied);
        thumbnail.fill(backdrop);
        const QImage scaled =
            frame.scaled(thumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&thumbnail);
        // Centring example: a 200 x 100 frame in a 96 x 72 thumbnail scales to 96 x 48 and lands
        // at (0, 12).
        painter.drawImage((thumbnailSize.width() - scaled.width()) / 2,
                          (thumbnailSize.height() - scaled.height()) / 2, scaled);
        painter.end();
        catalog.entries.append({file.absoluteFilePath(), file.completeBaseName(), thumbnail});
    }
    return catalog;
}
