/*
 * Answers requests for a media file's thumbnail and duration from memory, or else queues the path.
 * doNextFile works the queue one file at a time, using a disk entry named by the path's MD5 when
 * it is valid, and otherwise playing the file in a muted VideoSourceDetect. A frame notice, a
 * 5-second timeout or a drop notice ends the detection through endDetection. The first two answer
 * and cache; a pause follows each answer. Picture files are read and scaled separately with
 * PictureReader and OpenCV.
 */
#include "VideoInfoRequest.h"

#include <cstring>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "PictureReader.h"
#include "VideoSourceDetect.h"

namespace {

struct EntryFiles {
    QString image;
    QString duration;
};

EntryFiles entryFiles(const QString& path) {
    const QString base =
        VideoInfoRequest::cacheFolder() + QLatin1Char('/') + VideoInfoRequest::entryName(path);
    // Each entry is two files sharing the MD5 name: the JPEG thumbnail and an INI file holding
    // playTime.
    return {base + QStringLiteral(".jpg"), base + QStringLiteral(".bin")};
}

// The source's frame is bottom-up; the picture turns upright row by row. The fourth byte has
// no meaning in the pipeline and becomes opaque.
QImage uprightCopy(VideoSourceDetect& source) {
    const int width = source.width();
    const int height = source.height();
    QImage image(width, height, QImage::Format_RGB32);
    // A zero width or height gives a null image, which is returned as is.
    if (image.isNull())
        return image;
    std::lock_guard lock(source.frameMutex());
    const std::uint8_t* frame = source.frameData();
    // The lock is held until return, so the frame stays put during the copy. A frame shorter than
    // needed, e.g. 1000 bytes for 20 x 20 (1600), gives a null image.
    if (frame == nullptr || source.frameBytes() < width * height * 4)
        return QImage();
    const size_t stride = size_t(width) * 4;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        // Row y takes source row height-1-y; for a height of 480, the top row comes from source
        // row 479.
        std::memcpy(row, frame + size_t(height - 1 - y) * stride, stride);
        for (int x = 0; x < width; ++x)
            row[x] |= 0xFF000000u;
    }
    return image;
}

}  // namespace

VideoInfoRequest* VideoInfoRequest::instance() {
    static VideoInfoRequest service;
    return &service;
}

VideoInfoRequest::VideoInfoRequest() {
    qRegisterMetaType<VideoInfoQt>("VideoInfoQt");
    detectTimer_.setSingleShot(true);
    detectTimer_.setInterval(kDetectTimeoutMs);
    connect(&detectTimer_, &QTimer::timeout, this, &VideoInfoRequest::onDetectTimeout);
}

VideoInfoRequest::~VideoInfoRequest() {
    delete detector_;
}

QString VideoInfoRequest::cacheFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/TernCache/VideoInfoCache");
}

QString VideoInfoRequest::entryName(const QString& path) {
    return QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex());
}

void VideoInfoRequest::requestInfo(const QString& path) {
    const auto found = known_.constFind(path);
    if (found != known_.constEnd()) {
        emit sig_videoInfoGet(found.value());
        return;
    }
    // Duplicates are not removed: a path requested again before its answer is queued and handled
    // again.
    pending_.append(path);
    doNextFile();
}

void VideoInfoRequest::doNextFile() {
    // Runs only while no detection is in progress, so at most one detector exists; a failed start
    // moves on in the same call.
    while (!pending_.isEmpty() && detector_ == nullptr) {
        const QString path = pending_.takeFirst();

        VideoInfoQt info;
        if (loadCached(path, info)) {
            known_.insert(path, info);
            emit sig_videoInfoGet(info);
            // Returning here and resuming after 200 ms spaces out answers instead of looping.
            QTimer::singleShot(kPauseAfterCacheHitMs, this, &VideoInfoRequest::doNextFile);
            return;
        }

        auto* detector = new VideoSourceDetect(this);
        // The signal comes from the playback thread; queued to the detector itself, it dies
        // with the detector, and an answer for an earlier detector is never taken for this one.
        connect(
            detector, &VideoSourceDetect::sig_receivedData, detector,
            [this, detector] {
                if (detector == detector_)
                    onDetect();
            },
            Qt::QueuedConnection);
        // The player opens the file in the background and drops one it cannot open (or one
        // without video) later, from inside its own notices: answered by a queued call.
        detector->setDroppedFileHandler([this, detector](const std::wstring&) {
            QMetaObject::invokeMethod(
                detector,
                [this, detector] {
                    if (detector == detector_)
                        onDetectFailed();
                },
                Qt::QueuedConnection);
        });
        const std::wstring file = path.toStdWString();
        detector->addFile(file.c_str());
        // A nonzero start result discards the detector, and that path gets no answer.
        if (detector->start() != 0) {
            delete detector;
            continue;
        }
        detector_ = detector;
        current_ = VideoInfoQt{path, QImage(), 0};
        // detector_ is set only after a successful start; queued notices are accepted only while
        // it equals their detector.
        detector->mute(true);
        detectTimer_.start();
    }
}

void VideoInfoRequest::onDetect() {
    if (detector_ == nullptr)
        return;
    finishDetection(true);
}

void VideoInfoRequest::onDetectTimeout() {
    if (detector_ == nullptr)
        return;
    finishDetection(false);
}

void VideoInfoRequest::onDetectFailed() {
    // Nothing is answered or cached, so a later request for this path detects it again.
    if (detector_ == nullptr)
        return;
    endDetection()->deleteLater();
    doNextFile();
}

VideoSourceDetect* VideoInfoRequest::endDetection() {
    detectTimer_.stop();
    VideoSourceDetect* detector = detector_;
    detector_ = nullptr;
    // With detector_ already cleared, calls queued earlier for this detector find it not current
    // and do nothing; the caller owns the returned detector.
    detector->stop();
    detector->setDroppedFileHandler(nullptr);
    detector->disconnect();
    return detector;
}

void VideoInfoRequest::finishDetection(bool takeFrame) {
    int position = 0;
    int duration = 0;
    // When the query fails, playTime stays 0.
    if (detector_->getPlayTimeInfo(&position, &duration))
        current_.playTime = duration;
    VideoInfoQt info = current_;
    VideoSourceDetect* detector = endDetection();
    // Only a frame notice takes a picture; a timeout answers with a null image.
    if (takeFrame)
        info.image = uprightCopy(*detector);
    // This may run inside the detector's own queued call.
    detector->deleteLater();

    // Kept in memory even without a picture, so later requests in this run are answered at once.
    known_.insert(info.path, info);
    // Without a picture there is no complete entry to keep on disk.
    if (!info.image.isNull())
        saveCached(info.path, info);
    emit sig_videoInfoGet(info);
    QTimer::singleShot(kPauseAfterDetectionMs, this, &VideoInfoRequest::doNextFile);
}

bool VideoInfoRequest::loadCached(const QString& path, VideoInfoQt& info) {
    const EntryFiles files = entryFiles(path);
    const QFileInfo image(files.image);
    const QFileInfo media(path);
    if (!image.exists() || !QFileInfo::exists(files.duration) || !media.exists())
        return false;
    // A media file modified 300 s after the thumbnail gives secsTo -300 and a miss; equal times
    // count as valid.
    if (media.lastModified().secsTo(image.lastModified()) < 0)
        return false;
    QImage picture(files.image);
    if (picture.isNull())
        return false;
    const QSettings duration(files.duration, QSettings::IniFormat);
    info.path = path;
    info.image = picture;
    info.playTime = duration.value(QStringLiteral("playTime"), 0).toInt();
    return true;
}

void VideoInfoRequest::saveCached(const QString& path, const VideoInfoQt& info) {
    QDir().mkpath(cacheFolder());
    const EntryFiles files = entryFiles(path);
    info.image.save(files.image);
    QSettings duration(files.duration, QSettings::IniFormat);
    duration.setValue(QStringLiteral("playTime"), info.playTime);
    duration.sync();
}

QPixmap VideoInfoRequest::pictureThumbnail(const QString& path, bool useCache, int width,
                                           int height) {
    return QPixmap::fromImage(
        pictureThumbnailImage(path, useCache, QSize(width, height), Qt::IgnoreAspectRatio));
}

QImage VideoInfoRequest::pictureThumbnailImage(const QString& path, bool useCache, QSize size,
                                               Qt::AspectRatioMode mode, QString* whyNot) {
    VideoInfoQt cached;
    // A cached entry comes back as stored, whatever size and mode ask for.
    if (useCache && loadCached(path, cached))
        return cached.image;
    // An empty size, e.g. 0 x 100, returns a null image before the file is read.
    if (size.isEmpty())
        return QImage();
    std::string reason;
    const cv::Mat picture = PictureReader::readBgra(QFile::encodeName(path).toStdString(),
                                                    cv::Size(size.width(), size.height()), &reason);
    if (picture.empty()) {
        if (whyNot)
            *whyNot = QString::fromStdString(reason);
        return QImage();
    }
    // KeepAspectRatio fits the picture inside size: a 400 x 300 picture in 200 x 200 becomes 200 x
    // 150; expandedTo keeps each side at least 1.
    if (mode != Qt::IgnoreAspectRatio)
        size = QSize(picture.cols, picture.rows).scaled(size, mode).expandedTo(QSize(1, 1));
    QImage scaled(size, QImage::Format_ARGB32);
    if (scaled.isNull())
        return QImage();
    // The Mat wraps the QImage's own pixels and line stride, so cv::resize writes straight into
    // the image.
    cv::Mat to(size.height(), size.width(), CV_8UC4, scaled.bits(), size_t(scaled.bytesPerLine()));
    cv::resize(picture, to, to.size(), 0, 0, cv::INTER_AREA);
    scaled = std::move(scaled).convertToFormat(QImage::Format_RGB32);
    // The entry gets playTime 0, since a picture has no duration.
    if (useCache)
        saveCached(path, VideoInfoQt{path, scaled, 0});
    return scaled;
}
