#include "PictureThumbnailer.h"

#include "VideoInfoRequest.h"

PictureThumbnailer::PictureThumbnailer(QSize box, QObject* parent)
    : QObject(parent), box_(box), worker_(new QObject) {
    thread_.setObjectName(QStringLiteral("thumbnails"));
    worker_->moveToThread(&thread_);
    thread_.start(QThread::LowPriority);
}

PictureThumbnailer::~PictureThumbnailer() {
    cancelAll();
    thread_.quit();
    thread_.wait();
    delete worker_;
}

void PictureThumbnailer::request(const QString& path) {
    const unsigned generation = generation_.load();
    QMetaObject::invokeMethod(
        worker_,
        [this, path, generation] {
            if (generation != generation_.load())
                return;
            QString whyNot;
            const QImage thumbnail = VideoInfoRequest::pictureThumbnailImage(
                path, true, box_, Qt::KeepAspectRatio, &whyNot);
            // Queued to this object: an answer for an object already gone is dropped with it.
            QMetaObject::invokeMethod(
                this,
                [this, path, thumbnail, whyNot] { emit thumbnailReady(path, thumbnail, whyNot); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void PictureThumbnailer::cancelAll() {
    ++generation_;
}
