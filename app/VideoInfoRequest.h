#pragma once

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "VideoInfoQt.h"

class VideoSourceDetect;

// The process-wide media info service: thumbnails and durations of media files, found one file
// at a time by playing it silently, kept in memory for the process and on disk across runs.
// GUI thread only. Every answer goes to every listener of sig_videoInfoGet.
class VideoInfoRequest : public QObject {
    Q_OBJECT

public:
    static VideoInfoRequest* instance();
    ~VideoInfoRequest() override;

    // A known file is answered at once, inside the call; a new one later, through the signal.
    void requestInfo(const QString& path);

    // A valid disk entry: both files present, the media file present and not newer than the
    // thumbnail, the thumbnail readable. Any thread.
    static bool loadCached(const QString& path, VideoInfoQt& info);
    // Write failures are ignored: the next request simply detects the file again. Any thread.
    static void saveCached(const QString& path, const VideoInfoQt& info);

    // A picture file scaled to width x height; empty when it cannot be read.
    QPixmap pictureThumbnail(const QString& path, bool useCache, int width, int height);
    // The same as an image, on any thread: |size| exactly, or the picture fitted into it with
    // Qt::KeepAspectRatio. JPEG pictures are decoded reduced and within bounded work; a
    // refused picture gives a null image and the reason in |whyNot|.
    static QImage pictureThumbnailImage(const QString& path, bool useCache, QSize size,
                                        Qt::AspectRatioMode mode, QString* whyNot = nullptr);

    // The documents folder + "/TernCache/VideoInfoCache".
    static QString cacheFolder();
    // The MD5 digest of the path's UTF-8 bytes as 32 lower-case hexadecimal digits.
    static QString entryName(const QString& path);

    // A detection that has produced no usable picture by then is answered without a thumbnail.
    static constexpr int kDetectTimeoutMs = 5000;
    static constexpr int kPauseAfterCacheHitMs = 200;
    static constexpr int kPauseAfterDetectionMs = 1000;

signals:
    void sig_videoInfoGet(const VideoInfoQt& info);

public slots:
    void onDetect();
    void doNextFile();

private:
    VideoInfoRequest();

    void onDetectTimeout();
    // The player dropped the file: no answer, the next file goes on.
    void onDetectFailed();
    // Ends the running detection and answers for it; a null image when nothing usable came.
    void finishDetection(bool takeFrame);
    // Stops the running detection and lets go of its detector.
    VideoSourceDetect* endDetection();

    QHash<QString, VideoInfoQt> known_;
    QStringList pending_;
    VideoInfoQt current_;
    VideoSourceDetect* detector_ = nullptr;
    QTimer detectTimer_;
};
