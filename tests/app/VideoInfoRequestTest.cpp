// The media info service against real clips made with ffmpeg at test time. HOME and
// XDG_CONFIG_HOME point into a folder of this run, so the documents folder (and with it the disk
// cache) is private to the run. The service is process-wide: every test uses files of its own.
#include <sys/stat.h>
#include <utime.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "PrivateHome.h"
#include "VideoInfoRequest.h"
#include "VideoSourceDetect.h"

namespace {

// Long enough for a loaded machine to open and play a clip.
constexpr int kAnswerWaitMs = 20000;

// True when each of the three channels lies within |tolerance| of the wanted value; alpha is not
// looked at. Encoding, colour conversion and scaling move colours a little, so exact equality
// cannot be used: for example, (45,38,40) against 40,40,40 with tolerance 8 gives differences 5, 2
// and 0, and passes.
bool near(QRgb pixel, int red, int green, int blue, int tolerance) {
    return std::abs(qRed(pixel) - red) <= tolerance &&
           std::abs(qGreen(pixel) - green) <= tolerance &&
           std::abs(qBlue(pixel) - blue) <= tolerance;
}

// Formats a pixel as "(r,g,b)" for the failure messages of QVERIFY2, so a failed colour check
// shows what was actually found.
QString describe(QRgb pixel) {
    return QStringLiteral("(%1,%2,%3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

// Sets the file's modification time to |seconds| since the epoch.
bool setModified(const QString& path, qint64 seconds) {
    // Zero-initialised, then access and modification time both get the same value; the result is
    // true only when utime returns 0, and the path goes through QFile::encodeName so names outside
    // ASCII reach the system call in the local 8-bit encoding.
    utimbuf times{};
    times.actime = time_t(seconds);
    times.modtime = time_t(seconds);
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

}  // namespace

// Test cases of the media info service; each one writes its files under root_/media with names of
// its own, since the service and its caches live for the whole process.
class VideoInfoRequestTest : public QObject {
    Q_OBJECT

public:
    // |root| is the path of the run's temporary folder; the media folder and the expected cache
    // folder are both derived from it.
    explicit VideoInfoRequestTest(QString root) : root_(std::move(root)) {}

private slots:
    // Runs once before the other cases and makes the media folder that every case writes into.
    void initTestCase();
    void cacheFolderFollowsDocumentsFolder();
    void thirtiethFrameWhenAllAreDark();
    void firstFrameWithABrightPixel();
    void thumbnailIsUpright();
    void entryNameIsDigestOfUtf8Path();
    void sameNewFileTwiceIsAnsweredTwice();
    void knownFileIsAnsweredFromMemory();
    void touchedFileMakesEntryStale();
    // QTest pairs each _data function with the case of the same name and runs that case once per
    // row.
    void incompleteEntryIsIgnored_data();
    void incompleteEntryIsIgnored();
    void filesThatCannotStartAreSkipped();
    void noUsablePictureIsAnsweredAfterTimeOut();
    void pictureThumbnailScales();
    void pictureThumbnailOfUnreadableFileIsEmpty_data();
    void pictureThumbnailOfUnreadableFileIsEmpty();
    void pictureThumbnailUsesCache();

private:
    // Runs ffmpeg with a lavfi video source |filter| for |frames| frames at |rate| a second.
    QString makeClip(const QString& name, const QString& filter, int rate, int frames);
    // Requests |path| and waits for its answer; the answer is in |info|.
    bool requestAndWait(const QString& path, VideoInfoQt* info);
    // With an empty |name| this gives the media folder itself, with a trailing slash, which is
    // what initTestCase creates.
    QString media(const QString& name) const { return root_ + QStringLiteral("/media/") + name; }

    QString root_;
};

// Writes |name| into the media folder with -y (overwrite), x264 at -qp 0 and yuv420p, so the
// frames keep the filter's colours up to the colour conversion. Returns an empty string when
// ffmpeg fails, and callers check for that before requesting anything.
QString VideoInfoRequestTest::makeClip(const QString& name, const QString& filter, int rate,
                                       int frames) {
    const QString path = media(name);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"),
                                            QStringLiteral("-y"),
                                            QStringLiteral("-v"),
                                            QStringLiteral("error"),
                                            QStringLiteral("-f"),
                                            QStringLiteral("lavfi"),
                                            QStringLiteral("-i"),
                                            filter,
                                            QStringLiteral("-frames:v"),
                                            QString::number(frames),
                                            QStringLiteral("-r"),
                                            QString::number(rate),
                                            QStringLiteral("-c:v"),
                                            QStringLiteral("libx264"),
                                            QStringLiteral("-preset"),
                                            QStringLiteral("ultrafast"),
                                            QStringLiteral("-qp"),
                                            QStringLiteral("0"),
                                            QStringLiteral("-pix_fmt"),
                                            QStringLiteral("yuv420p"),
                                            path});
    // Waiting at most a minute, a time-out, a crash and a non-zero exit code all count as failure;
    // with -v error, standard error holds only the errors, which are printed.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed for %s: %s", qUtf8Printable(name),
                 ffmpeg.readAllStandardError().constData());
        return QString();
    }
    return path;
}

// Listens to the process-wide signal and keeps only answers for |path|, because answers to other
// requests can arrive meanwhile. Returns false when nothing came within kAnswerWaitMs; otherwise
// |info| gets the first matching answer.
bool VideoInfoRequestTest::requestAndWait(const QString& path, VideoInfoQt* info) {
    QList<VideoInfoQt> answers;
    const auto connection =
        connect(VideoInfoRequest::instance(), &VideoInfoRequest::sig_videoInfoGet, this,
                [&](const VideoInfoQt& answer) {
                    if (answer.path == path)
                        answers.append(answer);
                });
    VideoInfoRequest::instance()->requestInfo(path);
    // qWaitFor runs the event loop while it waits, so answers delivered through events can reach
    // the lambda.
    const bool answered = QTest::qWaitFor([&] { return !answers.isEmpty(); }, kAnswerWaitMs);
    // Disconnected on both outcomes, so the lambda, which captures locals by reference, is not
    // called after this function returns.
    disconnect(connection);
    if (!answered)
        return false;
    *info = answers.first();
    return true;
}

// mkpath also succeeds when the folder already exists.
void VideoInfoRequestTest::initTestCase() {
    QVERIFY(QDir().mkpath(media(QString())));
}

// The expected cache folder lies under root_/home, the home of this run that main hands to
// usePrivateHome.
void VideoInfoRequestTest::cacheFolderFollowsDocumentsFolder() {
    QCOMPARE(VideoInfoRequest::cacheFolder(),
             root_ + QStringLiteral("/home/Documents/TernCache/VideoInfoCache"));
}

// Black for 29 frames, dark grey on the 30th, dark blue afterwards: nothing reaches the bright
// level, so the 30th frame itself is the thumbnail.
void VideoInfoRequestTest::thirtiethFrameWhenAllAreDark() {
    // In the filter, "\\," in C++ becomes "\," for ffmpeg, an escaped comma inside geq. Red and
    // green are 40 only on frame N=29, blue is 40 from N=29 on, so frame 29 is (40,40,40) and
    // later frames (0,0,40). 90 frames at 30 a second make three seconds.
    const QString clip =
        makeClip(QStringLiteral("thirtieth.mp4"),
                 QStringLiteral("color=c=black:s=320x240:r=30,format=rgb24,"
                                "geq=r='if(eq(N\\,29)\\,40\\,0)':g='if(eq(N\\,29)\\,40\\,0)':"
                                "b='if(gte(N\\,29)\\,40\\,0)'"),
                 30, 90);
    QVERIFY(!clip.isEmpty());
    VideoInfoQt info;
    QVERIFY(requestAndWait(clip, &info));
    QCOMPARE(info.path, clip);
    QVERIFY(!info.image.isNull());
    // The thumbnail is 640x480 although the clip is 320x240; its centre (320,240) therefore
    // matches the clip's centre.
    QCOMPARE(info.image.size(), QSize(640, 480));
    const QRgb centre = info.image.pixel(320, 240);
    QVERIFY2(near(centre, 40, 40, 40, 8), qPrintable(describe(centre)));
    // Three seconds is 3000 ms; the window of ±200 ms leaves room for how the duration is
    // measured.
    QVERIFY2(info.playTime >= 2800 && info.playTime <= 3200,
             qPrintable(QString::number(info.playTime)));
}

// Black, then five frames that are bright except for their red, then a bright yellow frame and
// bright blue ones after it: the yellow frame is the first with a pixel bright in all three.
void VideoInfoRequestTest::firstFrameWithABrightPixel() {
    // gte(N,5) zeroes frames 0 to 4. Frames 5 to 9 are (10,240,240), frame 10 is (220,200,60) and
    // later frames (60,60,220), so the expected centre colour is that of frame 10, found within
    // 12.
    const QString clip = makeClip(
        QStringLiteral("bright.mp4"),
        QStringLiteral("color=c=black:s=320x240:r=30,format=rgb24,"
                       "geq=r='if(between(N\\,5\\,9)\\,10\\,if(eq(N\\,10)\\,220\\,60))*gte(N\\,5)':"
                       "g='if(between(N\\,5\\,9)\\,240\\,if(eq(N\\,10)\\,200\\,60))*gte(N\\,5)':"
                       "b='if(between(N\\,5\\,9)\\,240\\,if(eq(N\\,10)\\,60\\,220))*gte(N\\,5)'"),
        30, 60);
    QVERIFY(!clip.isEmpty());
    VideoInfoQt info;
    QVERIFY(requestAndWait(clip, &info));
    QVERIFY(!info.image.isNull());
    const QRgb centre = info.image.pixel(320, 240);
    QVERIFY2(near(centre, 220, 200, 60, 12), qPrintable(describe(centre)));
}

void VideoInfoRequestTest::thumbnailIsUpright() {
    // The top half is red and drawbox fills the bottom 120 rows with blue. In the 640x480
    // thumbnail, rows 60 and 420 are the middles of the two halves, so an image turned upside down
    // would swap the two colours.
    const QString clip = makeClip(
        QStringLiteral("upright.mp4"),
        QStringLiteral("color=c=red:s=320x240:r=30,drawbox=x=0:y=120:w=320:h=120:c=blue:t=fill"),
        30, 30);
    QVERIFY(!clip.isEmpty());
    VideoInfoQt info;
    QVERIFY(requestAndWait(clip, &info));
    QVERIFY(!info.image.isNull());
    const QRgb top = info.image.pixel(320, 60);
    const QRgb bottom = info.image.pixel(320, 420);
    QVERIFY2(near(top, 255, 0, 0, 40), qPrintable(describe(top)));
    QVERIFY2(near(bottom, 0, 0, 255, 40), qPrintable(describe(bottom)));

    // The written thumbnail is upright as well.
    const QImage stored(VideoInfoRequest::cacheFolder() + QLatin1Char('/') +
                        VideoInfoRequest::entryName(clip) + QStringLiteral(".jpg"));
    // The stored JPEG is read back from the cache folder under entryName(clip) and must have the
    // same orientation as the answer.
    QVERIFY(!stored.isNull());
    QVERIFY2(near(stored.pixel(320, 60), 255, 0, 0, 40),
             qPrintable(describe(stored.pixel(320, 60))));
    QVERIFY2(near(stored.pixel(320, 420), 0, 0, 255, 40),
             qPrintable(describe(stored.pixel(320, 420))));
}

void VideoInfoRequestTest::entryNameIsDigestOfUtf8Path() {
    // The name mixes Han characters and é so that its UTF-8 and UTF-16 bytes differ.
    const QString clip =
        makeClip(QStringLiteral("片段-é.mp4"), QStringLiteral("testsrc=s=320x240:r=30"), 30, 30);
    QVERIFY(!clip.isEmpty());
    const QString utf8Name = QString::fromLatin1(
        QCryptographicHash::hash(clip.toUtf8(), QCryptographicHash::Md5).toHex());
    // The raw UTF-16 code units as bytes, two per unit, in host byte order; the MD5 of these is
    // the name the entry must not have.
    const QByteArray utf16(reinterpret_cast<const char*>(clip.utf16()), clip.size() * 2);
    const QString utf16Name =
        QString::fromLatin1(QCryptographicHash::hash(utf16, QCryptographicHash::Md5).toHex());
    // Without this difference the comparison below could not tell the two encodings apart.
    QVERIFY(utf8Name != utf16Name);
    QCOMPARE(VideoInfoRequest::entryName(clip), utf8Name);

    // The answer arrives through a queued connection too, which needs the registered type.
    QList<VideoInfoQt> queued;
    // Qt::QueuedConnection copies the argument into an event, which is delivered later from the
    // event loop that QTRY_VERIFY_WITH_TIMEOUT keeps running.
    connect(
        VideoInfoRequest::instance(), &VideoInfoRequest::sig_videoInfoGet, this,
        [&](const VideoInfoQt& answer) {
            if (answer.path == clip)
                queued.append(answer);
        },
        Qt::QueuedConnection);
    VideoInfoRequest::instance()->requestInfo(clip);
    QTRY_VERIFY_WITH_TIMEOUT(!queued.isEmpty(), kAnswerWaitMs);
    QVERIFY(!queued.first().image.isNull());

    const QString folder = VideoInfoRequest::cacheFolder() + QLatin1Char('/');
    // Both parts of the entry, the thumbnail .jpg and the .bin, carry the UTF-8 digest.
    QVERIFY(QFileInfo::exists(folder + utf8Name + QStringLiteral(".jpg")));
    QVERIFY(QFileInfo::exists(folder + utf8Name + QStringLiteral(".bin")));
    QVERIFY(!QFileInfo::exists(folder + utf16Name + QStringLiteral(".jpg")));
}

// The second request waits behind the first and finds the entry the first one wrote.
void VideoInfoRequestTest::sameNewFileTwiceIsAnsweredTwice() {
    // Both requests are made before any answer, so the second is queued while the first is still
    // being worked on.
    const QString clip =
        makeClip(QStringLiteral("twice.mp4"), QStringLiteral("testsrc=s=320x240:r=30"), 30, 60);
    QVERIFY(!clip.isEmpty());
    QSignalSpy spy(VideoInfoRequest::instance(), &VideoInfoRequest::sig_videoInfoGet);
    VideoInfoRequest::instance()->requestInfo(clip);
    VideoInfoRequest::instance()->requestInfo(clip);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, kAnswerWaitMs);
    const auto first = spy.at(0).at(0).value<VideoInfoQt>();
    const auto second = spy.at(1).at(0).value<VideoInfoQt>();
    QCOMPARE(first.path, clip);
    QCOMPARE(second.path, clip);
    QCOMPARE(second.playTime, first.playTime);

    // The second image is the stored JPEG, not the frame itself.
    const QImage stored(VideoInfoRequest::cacheFolder() + QLatin1Char('/') +
                        VideoInfoRequest::entryName(clip) + QStringLiteral(".jpg"));
    QVERIFY(!stored.isNull());
    // Compared in RGB32, because the decoded JPEG and the answer's image need not share a format.
    QCOMPARE(second.image.convertToFormat(QImage::Format_RGB32),
             stored.convertToFormat(QImage::Format_RGB32));
    // JPEG is lossy, so the first answer, which holds the frame itself, differs from what was
    // stored.
    QVERIFY(first.image.convertToFormat(QImage::Format_RGB32) !=
            stored.convertToFormat(QImage::Format_RGB32));
}

// With the media file and its entry gone, only memory can answer, and it does so at once.
void VideoInfoRequestTest::knownFileIsAnsweredFromMemory() {
    // The first request fills memory and the disk entry; then the clip and both entry files are
    // deleted.
    const QString clip =
        makeClip(QStringLiteral("memory.mp4"), QStringLiteral("testsrc=s=320x240:r=30"), 30, 30);
    QVERIFY(!clip.isEmpty());
    VideoInfoQt first;
    QVERIFY(requestAndWait(clip, &first));
    const QString entry =
        VideoInfoRequest::cacheFolder() + QLatin1Char('/') + VideoInfoRequest::entryName(clip);
    QVERIFY(QFile::remove(clip));
    QVERIFY(QFile::remove(entry + QStringLiteral(".jpg")));
    QVERIFY(QFile::remove(entry + QStringLiteral(".bin")));

    QSignalSpy spy(VideoInfoRequest::instance(), &VideoInfoRequest::sig_videoInfoGet);
    VideoInfoRequest::instance()->requestInfo(clip);
    // Checked without waiting: the answer must already have been emitted inside requestInfo.
    QCOMPARE(spy.count(), 1);
    const auto answer = spy.at(0).at(0).value<VideoInfoQt>();
    QCOMPARE(answer.path, clip);
    QCOMPARE(answer.playTime, first.playTime);
    QCOMPARE(answer.image, first.image);
}

void VideoInfoRequestTest::touchedFileMakesEntryStale() {
    // A four-byte file is enough here, since the entry is written directly with saveCached and
    // never comes from playing the file.
    const QString clip = media(QStringLiteral("touched.mp4"));
    QFile file(clip);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("clip");
    file.close();
    VideoInfoRequest* service = VideoInfoRequest::instance();
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(qRgb(200, 100, 50));
    service->saveCached(clip, VideoInfoQt{clip, picture, 1234});
    VideoInfoQt info;
    QVERIFY(service->loadCached(clip, info));
    QCOMPARE(info.path, clip);
    QCOMPARE(info.playTime, 1234);
    QCOMPARE(info.image.size(), QSize(64, 48));

    const QString jpg = VideoInfoRequest::cacheFolder() + QLatin1Char('/') +
                        VideoInfoRequest::entryName(clip) + QStringLiteral(".jpg");
    const qint64 written = QFileInfo(jpg).lastModified().toSecsSinceEpoch();
    // Moving the media file's time 10 s past the thumbnail's makes the entry older than the file,
    // so loadCached refuses it: with written = 1000, the clip becomes 1010.
    QVERIFY(setModified(clip, written + 10));
    QVERIFY(!service->loadCached(clip, info));

    // Written again after the change, the entry is valid once more.
    service->saveCached(clip, VideoInfoQt{clip, picture, 1234});
    // The new thumbnail's time is "now", earlier than the clip's time in the future, so it is
    // moved to written + 20 (1020 in the example) to be newer than the clip at 1010 again.
    QVERIFY(setModified(jpg, written + 20));
    QVERIFY(service->loadCached(clip, info));
}

// Each row damages one part of an otherwise good entry: thumbnail, .bin, media file, or the
// thumbnail's content.
void VideoInfoRequestTest::incompleteEntryIsIgnored_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("no thumbnail") << QStringLiteral("remove jpg");
    QTest::newRow("no duration file") << QStringLiteral("remove bin");
    QTest::newRow("no media file") << QStringLiteral("remove media");
    QTest::newRow("thumbnail not a picture") << QStringLiteral("garble jpg");
}

void VideoInfoRequestTest::incompleteEntryIsIgnored() {
    QFETCH(QString, damage);
    // Each row gets a file and entry of its own, for instance "entry-remove-jpg"; the copy keeps
    // |damage| unchanged for the comparisons below.
    const QString path = media(QStringLiteral("entry-") + QString(damage).replace(' ', '-'));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a clip");
    file.close();
    VideoInfoRequest* service = VideoInfoRequest::instance();
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::white);
    service->saveCached(path, VideoInfoQt{path, picture, 77});
    VideoInfoQt info;
    // The intact entry must load first, so the refusal at the end can only come from the damage.
    QVERIFY(service->loadCached(path, info));

    const QString entry =
        VideoInfoRequest::cacheFolder() + QLatin1Char('/') + VideoInfoRequest::entryName(path);
    if (damage == QLatin1String("remove jpg")) {
        QVERIFY(QFile::remove(entry + QStringLiteral(".jpg")));
    } else if (damage == QLatin1String("remove bin")) {
        QVERIFY(QFile::remove(entry + QStringLiteral(".bin")));
    } else if (damage == QLatin1String("remove media")) {
        QVERIFY(QFile::remove(path));
    } else {
        // Truncate drops the old JPEG bytes, leaving just the seven bytes "garbage".
        QFile jpg(entry + QStringLiteral(".jpg"));
        QVERIFY(jpg.open(QIODevice::WriteOnly | QIODevice::Truncate));
        jpg.write("garbage");
    }
    // In every row the damaged entry no longer loads.
    QVERIFY(!service->loadCached(path, info));
}

// Neither a file that is no media nor one without a picture stream can start: both are passed
// over without an answer, and the good file behind them is answered.
void VideoInfoRequestTest::filesThatCannotStartAreSkipped() {
    const QString bad = media(QStringLiteral("not-media.mp4"));
    QFile file(bad);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x': a file with the media extension but no media content.
    file.write(QByteArray(4096, 'x'));
    file.close();
    const QString audio = media(QStringLiteral("audio-only.m4a"));
    // QProcess::execute returns ffmpeg's exit code; a two-second 440 Hz AAC file gives media
    // without a picture stream.
    QCOMPARE(
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"),
                           QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=2"),
                           QStringLiteral("-c:a"), QStringLiteral("aac"), audio}),
        0);
    const QString good =
        makeClip(QStringLiteral("after-bad.mp4"), QStringLiteral("testsrc=s=320x240:r=30"), 30, 30);
    QVERIFY(!good.isEmpty());

    QSignalSpy spy(VideoInfoRequest::instance(), &VideoInfoRequest::sig_videoInfoGet);
    VideoInfoRequest::instance()->requestInfo(bad);
    VideoInfoRequest::instance()->requestInfo(audio);
    VideoInfoRequest::instance()->requestInfo(good);
    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), kAnswerWaitMs);
    // The wait only ends when the first answer arrives; exactly one answer, for the good file,
    // shows that neither earlier request was answered.
    QCOMPARE(spy.count(), 1);
    const auto answer = spy.at(0).at(0).value<VideoInfoQt>();
    QCOMPARE(answer.path, good);
    QVERIFY(!answer.image.isNull());
    const QString folder = VideoInfoRequest::cacheFolder() + QLatin1Char('/');
    // Neither skipped file leaves a .bin entry.
    QVERIFY(!QFileInfo::exists(folder + VideoInfoRequest::entryName(bad) + QStringLiteral(".bin")));
    QVERIFY(
        !QFileInfo::exists(folder + VideoInfoRequest::entryName(audio) + QStringLiteral(".bin")));
}

// One black frame a second: the clip plays, but no usable picture comes before the time-out.
// The answer has no thumbnail, keeps the duration, and the queue goes on with the next file.
void VideoInfoRequestTest::noUsablePictureIsAnsweredAfterTimeOut() {
    // Twenty black frames at one a second last 20 s, hence the window of 19000 to 21000 ms below.
    const QString slow = makeClip(QStringLiteral("slow-dark.mp4"),
                                  QStringLiteral("color=c=black:s=160x120:r=1"), 1, 20);
    QVERIFY(!slow.isEmpty());
    const QString next = makeClip(QStringLiteral("after-slow.mp4"),
                                  QStringLiteral("testsrc=s=320x240:r=30"), 30, 30);
    QVERIFY(!next.isEmpty());

    QSignalSpy spy(VideoInfoRequest::instance(), &VideoInfoRequest::sig_videoInfoGet);
    VideoInfoRequest::instance()->requestInfo(slow);
    VideoInfoRequest::instance()->requestInfo(next);
    // The first answer only comes after the detection time-out, and the second one after that, so
    // the wait adds both.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, VideoInfoRequest::kDetectTimeoutMs + kAnswerWaitMs);
    const auto timedOut = spy.at(0).at(0).value<VideoInfoQt>();
    QCOMPARE(timedOut.path, slow);
    QVERIFY(timedOut.image.isNull());
    QVERIFY2(timedOut.playTime >= 19000 && timedOut.playTime <= 21000,
             qPrintable(QString::number(timedOut.playTime)));
    const auto answered = spy.at(1).at(0).value<VideoInfoQt>();
    QCOMPARE(answered.path, next);
    QVERIFY(!answered.image.isNull());

    // Nothing half-written is left for the timed-out file.
    const QString entry =
        VideoInfoRequest::cacheFolder() + QLatin1Char('/') + VideoInfoRequest::entryName(slow);
    QVERIFY(!QFileInfo::exists(entry + QStringLiteral(".jpg")));
    QVERIFY(!QFileInfo::exists(entry + QStringLiteral(".bin")));
}

// pictureThumbnail with false does not use the cache, as the check at the end shows.
void VideoInfoRequestTest::pictureThumbnailScales() {
    // Left half red, right half blue.
    QImage source(200, 100, QImage::Format_RGB32);
    source.fill(qRgb(255, 0, 0));
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x)
            source.setPixel(x, y, qRgb(0, 0, 255));
    const QString path = media(QStringLiteral("halves.png"));
    QVERIFY(source.save(path));

    const QPixmap thumbnail = VideoInfoRequest::instance()->pictureThumbnail(path, false, 64, 48);
    // The result has exactly the asked size even though the source is 2:1 and 64x48 is 4:3.
    QCOMPARE(thumbnail.size(), QSize(64, 48));
    const QImage image = thumbnail.toImage();
    // Columns 5 and 58 lie well away from the colour border at x = 32, where smoothing would mix
    // the two colours, so a tolerance of 2 is enough.
    QVERIFY2(near(image.pixel(5, 24), 255, 0, 0, 2), qPrintable(describe(image.pixel(5, 24))));
    QVERIFY2(near(image.pixel(58, 24), 0, 0, 255, 2), qPrintable(describe(image.pixel(58, 24))));
    // Without the cache nothing is written.
    QVERIFY(!QFileInfo::exists(VideoInfoRequest::cacheFolder() + QLatin1Char('/') +
                               VideoInfoRequest::entryName(path) + QStringLiteral(".jpg")));
}

// Four ways to fail: no file, bytes that are no picture, an empty file, and a real picture asked
// for at width 0.
void VideoInfoRequestTest::pictureThumbnailOfUnreadableFileIsEmpty_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("width");
    QTest::newRow("missing file") << QStringLiteral("missing.png") << QByteArray() << 64;
    QTest::newRow("not a picture") << QStringLiteral("text.png") << QByteArray("no picture") << 64;
    QTest::newRow("empty file") << QStringLiteral("empty.jpg") << QByteArray("") << 64;
    QTest::newRow("zero width") << QStringLiteral("zero-width.png") << QByteArray("picture") << 0;
}

void VideoInfoRequestTest::pictureThumbnailOfUnreadableFileIsEmpty() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, width);
    const QString path = media(name);
    // The marker "picture" stands for a real 20x20 green PNG; "missing" rows write nothing, and
    // the others write their bytes as they are, so "empty.jpg" exists with zero bytes.
    if (content == "picture") {
        QImage picture(20, 20, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QVERIFY(picture.save(path));
    } else if (!name.startsWith(QLatin1String("missing"))) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Even with the cache turned on, a failure gives a null pixmap and writes no thumbnail.
    QVERIFY(VideoInfoRequest::instance()->pictureThumbnail(path, true, width, 48).isNull());
    QVERIFY(!QFileInfo::exists(VideoInfoRequest::cacheFolder() + QLatin1Char('/') +
                               VideoInfoRequest::entryName(path) + QStringLiteral(".jpg")));
}

// A still picture is stored in the same cache as clips, with a playTime of 0.
void VideoInfoRequestTest::pictureThumbnailUsesCache() {
    QImage source(120, 90, QImage::Format_RGB32);
    source.fill(qRgb(30, 160, 90));
    const QString path = media(QStringLiteral("cached.png"));
    QVERIFY(source.save(path));
    VideoInfoRequest* service = VideoInfoRequest::instance();

    QCOMPARE(service->pictureThumbnail(path, true, 40, 30).size(), QSize(40, 30));
    const QString entry =
        VideoInfoRequest::cacheFolder() + QLatin1Char('/') + VideoInfoRequest::entryName(path);
    QVERIFY(QFileInfo::exists(entry + QStringLiteral(".jpg")));
    // The .bin is read as INI; a default of -1 makes a missing key fail the comparison with 0.
    QCOMPARE(QSettings(entry + QStringLiteral(".bin"), QSettings::IniFormat)
                 .value(QStringLiteral("playTime"), -1)
                 .toInt(),
             0);
    VideoInfoQt info;
    QVERIFY(service->loadCached(path, info));
    QCOMPARE(info.playTime, 0);

    // The entry answers the next call: it comes back at the size it was stored with, even
    // when another size is asked for.
    QCOMPARE(service->pictureThumbnail(path, true, 80, 60).size(), QSize(40, 30));
    // Without the cache the picture is scaled again to the asked 80x60.
    QCOMPARE(service->pictureThumbnail(path, false, 80, 60).size(), QSize(80, 60));
}

int main(int argc, char** argv) {
    // Declared first, so the folder outlives the application and the tests and is removed when
    // main returns.
    QTemporaryDir root;
    // Runs before the QApplication exists; when it fails, the run ends with 1 before any test.
    if (!usePrivateHome(root))
        return 1;

    QApplication app(argc, argv);
    // The test gets the same root as the private home, so media paths and the expected cache
    // folder share it.
    VideoInfoRequestTest test(root.path());
    return QTest::qExec(&test, argc, argv);
}

#include "VideoInfoRequestTest.moc"
