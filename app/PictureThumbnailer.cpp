/*
 * Runs each thumbnail request as a queued call on a worker object that lives on a low-priority
 * thread of its own, so requests are served one at a time in the order asked. Each job first tries
 * the media info cache; failing that, it starts a detached decode and blocks on it. A readable
 * result is written back to the cache, and the answer is queued to this object's thread, where
 * thumbnailReady is emitted. A generation counter drops jobs queued before the last cancelAll, and
 * decodingLock_ guards the decode in hand so that the destructor can give it up.
 */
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
    {
        std::lock_guard lock(decodingLock_);
        closing_ = true;
        if (decoding_)
            decoding_->giveUp();
    }
    thread_.quit();
    thread_.wait();
    delete worker_;
}

void PictureThumbnailer::request(const QString& path) {
    // Taken when the request is made; for example, a request made at generation 3 that is still
    // queued when cancelAll moves the count to 4 returns as soon as it runs.
    const unsigned generation = generation_.load();
    QMetaObject::invokeMethod(
        worker_,
        [this, path, generation] {
            if (generation != generation_.load())
                return;
            VideoInfoQt cached;
            if (VideoInfoRequest::loadCached(path, cached)) {
                answer(path, cached.image, QString());
                return;
            }
            // Decoded on a thread of its own, which a quit gives up rather than waits for; that
            // thread touches nothing but the picture (the cache is written here).
            auto decoding = DetachedWork<Thumbnail>::start([path, box = box_] {
                Thumbnail made;
                made.image = VideoInfoRequest::pictureThumbnailImage(
                    path, false, box, Qt::KeepAspectRatio, &made.whyNot);
                return made;
            });
            {
                std::lock_guard lock(decodingLock_);
                if (closing_)
                    return;
                decoding_ = decoding;
            }
            // Blocks the worker thread, so later requests stay queued behind this one; with no
            // result the job ends without an answer.
            std::optional<Thumbnail> made = decoding->wait();
            {
                std::lock_guard lock(decodingLock_);
                decoding_.reset();
            }
            if (!made)
                return;
            // Only a readable picture is cached, so an unreadable one is decoded again on its next
            // request.
            if (!made->image.isNull())
                VideoInfoRequest::saveCached(path, VideoInfoQt{path, made->image, 0});
            answer(path, made->image, made->whyNot);
        },
        Qt::QueuedConnection);
}

void PictureThumbnailer::answer(const QString& path, const QImage& thumbnail,
                                const QString& whyNot) {
    // Queued to this object: an answer for an object already gone is dropped with it.
    QMetaObject::invokeMethod(
        this, [this, path, thumbnail, whyNot] { emit thumbnailReady(path, thumbnail, whyNot); },
        Qt::QueuedConnection);
}

void PictureThumbnailer::cancelAll() {
    // Only requests not yet begun compare unequal; a decode already in hand runs on and is
    // answered.
    ++generation_;
}
