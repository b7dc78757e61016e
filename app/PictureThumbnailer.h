#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThread>

#include "DetachedWork.h"

// Makes the thumbnails of picture files on a thread of its own, one at a time in the order
// asked, so that no picture, however slow to decode, holds the window. Each answer comes back
// on the thread that owns this object through thumbnailReady.
class PictureThumbnailer : public QObject {
    Q_OBJECT

public:
    // Thumbnails are fitted into |box|, in proportion, and kept in the media info cache.
    explicit PictureThumbnailer(QSize box, QObject* parent = nullptr);
    // Waits for no picture: the one in hand is given up, those still waiting are dropped.
    ~PictureThumbnailer() override;

    void request(const QString& path);
    // Pictures asked for so far and not yet begun are dropped without an answer.
    void cancelAll();

signals:
    // A null |thumbnail| when the picture cannot be read; |whyNot| then says why.
    void thumbnailReady(const QString& path, const QImage& thumbnail, const QString& whyNot);

private:
    struct Thumbnail {
        QImage image;
        QString whyNot;
    };

    // From the worker thread.
    void answer(const QString& path, const QImage& thumbnail, const QString& whyNot);

    const QSize box_;
    // The decode the thread waits for, given up when this object goes.
    std::mutex decodingLock_;
    std::shared_ptr<DetachedWork<Thumbnail>> decoding_;
    bool closing_ = false;
    QThread thread_;
    QObject* worker_;
    std::atomic<unsigned> generation_{0};
};
