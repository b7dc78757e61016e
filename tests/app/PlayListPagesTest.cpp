// The media file page and the picture page on the real pump, the real player and slideshow,
// with clips and pictures made at test time (ffmpeg, Qt's image writer). HOME and
// XDG_CONFIG_HOME point into a folder of this run, so the settings, the dialog places and the
// media info cache are private to it; a restart is a page destroyed and made again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "BoxSite.h"
#include "BoxSiteListener.h"
#include "ButtonSkin.h"
#include "FramePump.h"
#include "ImageVideoSource.h"
#include "PicControlView.h"
#include "PicFileSource.h"
#include "PicGraphicView.h"
#include "PicItem.h"
#include "PipelineTestSupport.h"
#include "PlayerBarView.h"
#include "PrivateHome.h"
#include "ProgressiveJpeg.h"
#include "SettingsStore.h"
#include "VideoControlView.h"
#include "VideoFileSource.h"
#include "VideoGraphicView.h"
#include "VideoItem.h"

namespace {

// Long enough for a loaded machine to open, detect and play a clip.
constexpr int kWaitMs = 30000;

// The pump's output of a test: added while it lives.
struct WatchedPump {
    // Registering in the constructor and removing in the destructor ties the output's time in the
    // pump to this object's scope. A failed check that returns early from a test still unhooks it.
    WatchedPump() { FramePump::instance().addOutput(&output); }
    ~WatchedPump() { FramePump::instance().removeOutput(&output); }
    // With copying deleted, only one object owns the registration. A copy would remove the same
    // output address a second time when it died.
    WatchedPump(const WatchedPump&) = delete;
    WatchedPump& operator=(const WatchedPump&) = delete;

    // Copies the last captured frame while holding the output's mutex, so the pump can keep
    // writing into it. The result stays empty until the pump has delivered a frame, which the
    // placeholder test waits out.
    std::vector<std::uint8_t> lastFrame() {
        std::lock_guard lock(output.mutex);
        return output.last32;
    }

    CapturingOutput output;
};

// Copies the source's current frame under its own frame mutex. The copy can then be compared at
// leisure without holding the lock.
std::vector<std::uint8_t> frameOf(VideoSource& source) {
    std::lock_guard lock(source.frameMutex());
    return {source.frameData(), source.frameData() + source.frameBytes()};
}

// Blue, green, red of the canvas pixel at (x, y) counted from the top.
QColor canvasPixel(const std::vector<std::uint8_t>& frame, int x, int y) {
    // The canvas rows are stored bottom-up with four bytes per pixel, so a top-based y is flipped
    // first. For example, y = 0 lands on row CanvasHeight - 1, the last row of the buffer, and y =
    // CanvasHeight - 1 lands on row 0.
    const size_t at = (size_t(FramePump::CanvasHeight - 1 - y) * FramePump::CanvasWidth + x) * 4;
    // A frame too short to hold the pixel, such as an empty capture, gives a default invalid
    // QColor rather than a read past the end.
    if (frame.size() < at + 3)
        return {};
    // The three bytes run blue, green, red, so they are passed to QColor in reverse. The fourth
    // byte of the pixel is ignored.
    return QColor(frame[at + 2], frame[at + 1], frame[at]);
}

// Each channel may differ by up to 39 either way. For example, (230, 10, 10) is near Qt::red (255,
// 0, 0) with differences of 25, 10 and 10, while (200, 0, 0) is not, since red differs by 55.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

// True only when the source is the first in the pump's list. An empty list gives false.
bool isActive(VideoSource* source) {
    const auto sources = FramePump::instance().sources();
    return !sources.empty() && sources.front() == source;
}

// True when the source is anywhere in the pump's list, not just at the front.
bool inPump(VideoSource* source) {
    const auto sources = FramePump::instance().sources();
    return std::find(sources.begin(), sources.end(), source) != sources.end();
}

// Drags |paths| over the list and drops them as a file manager does; whether the list took the
// drag when it entered.
bool dropFiles(MediaListView* list, const QStringList& paths) {
    // Builds the URL list a file manager would put in the drag data. Each path becomes a
    // local-file URL in the order given.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    // Item views take drag and drop events on their viewport, so the events go there. They land at
    // its middle, which needs the view shown and sized.
    QWidget* target = list->viewport();
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so acceptance is known as soon as the call returns. If the
    // enter is refused, no move or drop is sent and the result is false.
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Once the enter is accepted, the result is whether the drop event itself was accepted.
    return drop.isAccepted();
}

// Expects the path to be listed already, since the item it finds is used without a check. Clearing
// first leaves exactly this one entry selected, whatever setCurrentItem selected before.
void selectOnly(MediaListView* list, const QString& path) {
    list->clearSelection();
    QListWidgetItem* item = list->itemFor(path);
    list->setCurrentItem(item);
    item->setSelected(true);
}

}  // namespace

// Each slot is a test function run in declaration order by QTest::qExec. cleanup runs after each
// one, and after each data row.
class PlayListPagesTest : public QObject {
    Q_OBJECT

public:
    // The root is the temporary folder made in main. All generated media go in its media
    // subfolder.
    explicit PlayListPagesTest(QString root) : root_(std::move(root)) {}

private slots:
    void initTestCase();
    void cleanup();
    void durationTextFollowsTheMinutesRule_data();
    void durationTextFollowsTheMinutesRule();
    void clipsShowTheirDurationAfterTheDefaultPicture();
    void aListedOrMissingPathChangesNothing();
    void addButtonOpensTheDialogWhereItWasLeft();
    void playingMarkFollowsThePlayList();
    void deletingTheLastEntryShowsThePlaceholder();
    void unplayableFilesKeepTheirMarkAndTheWindowAnswers();
    void droppedFilesOfTheAcceptedKindsAreAdded_data();
    void droppedFilesOfTheAcceptedKindsAreAdded();
    void playWithNothingSelectedLetsTheSlideshowChoose();
    void stretchingRepreparesThePictureOnScreen();
    void hostilePicturesNeverHoldTheWindow();
    void aRestartRestoresBothListsAndTheirSettings();
    void controlsAreNamedAndReachedInReadingOrder();
    void listsAreDrivenByTheKeyboard();
    void playerBarPausesAndMovesThroughThePlayList();
    void aPlayListWhoseEveryFileFailsStopsAndSaysSo();

private:
    // A clip of |seconds| at a low rate (quick to make) with a bright test picture; with
    // |sound| a tone as well.
    QString makeClip(const QString& name, double seconds, bool sound = false);
    // The image format follows the file's suffix. An empty string means the save failed.
    QString makePicture(const QString& name, QSize size, QColor colour);
    // Writes the bytes as they are and returns an empty string if the file cannot be opened or is
    // written short.
    QString makeFile(const QString& name, const std::vector<std::uint8_t>& bytes);
    // Joins a bare name onto the media folder. Names may hold spaces, semicolons and non-ASCII
    // characters.
    QString path(const QString& name) const { return media_ + QLatin1Char('/') + name; }

    // The run's temporary folder, which lives until main returns.
    QString root_;
    // Set in initTestCase. Every generated file lives here.
    QString media_;
    // Fetched once from BoxSite, so its frame can be compared byte for byte with what the pump
    // shows.
    VideoSource* placeholder_ = nullptr;
};

// Encodes a test pattern at 160x120 and 2 frames per second, so a long clip stays cheap. For
// example, 3600.5 seconds gives about 7201 frames. A tone input is added and encoded as AAC only
// when sound is asked for.
QString PlayListPagesTest::makeClip(const QString& name, double seconds, bool sound) {
    const QString file = path(name);
    // A file already made under the name is returned as it is. Each name in these tests is used
    // with a single length and sound choice, so the reuse never changes what a test gets.
    if (QFile::exists(file))
        return file;
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-y"),
                     QStringLiteral("-v"),       QStringLiteral("error"),
                     QStringLiteral("-f"),       QStringLiteral("lavfi"),
                     QStringLiteral("-i"),       QStringLiteral("testsrc=size=160x120:rate=2")};
    if (sound)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=22050");
    args << QStringLiteral("-t") << QString::number(seconds) << QStringLiteral("-c:v")
         << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("ultrafast")
         << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (sound)
        args << QStringLiteral("-c:a") << QStringLiteral("aac");
    args << file;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // A timeout of two minutes, a failure to start or a non-zero exit all give an empty string.
    // Callers check for that with QVERIFY.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    return file;
}

QString PlayListPagesTest::makePicture(const QString& name, QSize size, QColor colour) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    const QString file = path(name);
    return picture.save(file) ? file : QString();
}

QString PlayListPagesTest::makeFile(const QString& name, const std::vector<std::uint8_t>& bytes) {
    QFile file(path(name));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) !=
            qint64(bytes.size()))
        return {};
    return file.fileName();
}

// Runs once before all tests. It makes the media folder, takes the placeholder source and starts
// the shared pump only if an earlier user has not. Start must return 0.
void PlayListPagesTest::initTestCase() {
    media_ = root_ + QStringLiteral("/media");
    QVERIFY(QDir().mkpath(media_));
    placeholder_ = BoxSite::instance().placeholderSource();
    FramePump& pump = FramePump::instance();
    if (!pump.isStarted())
        QCOMPARE(pump.start(), 0);
}

void PlayListPagesTest::cleanup() {
    // Each test starts with empty lists and default choices.
    SettingsStore& store = SettingsStore::instance();
    // Pages made later read their lists from this store, so emptying it keeps one test's entries
    // out of the next. The restart test relies on the same store carrying entries across page
    // lifetimes.
    store.saveList(QStringLiteral("Videos"), {});
    store.saveList(QStringLiteral("Pics"), {});
    store.saveMap(4, {});
    store.saveMap(5, {});
}

// Whole minutes come first, with no hour field, and fractions of a second are dropped. So 59900 ms
// shows 00:59, not 01:00, and 360000000 ms is 6000 minutes, widening the minutes past two digits.
// Zero and negative values both show 00:00.
void PlayListPagesTest::durationTextFollowsTheMinutesRule_data() {
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("59 s") << 59000 << QStringLiteral("00:59");
    QTest::newRow("59.9 s") << 59900 << QStringLiteral("00:59");
    QTest::newRow("61 s") << 61000 << QStringLiteral("01:01");
    QTest::newRow("an hour") << 3600000 << QStringLiteral("60:00");
    QTest::newRow("75 minutes") << 4500000 << QStringLiteral("75:00");
    QTest::newRow("100 hours") << 360000000 << QStringLiteral("6000:00");
    QTest::newRow("nothing") << 0 << QStringLiteral("00:00");
    QTest::newRow("negative") << -20 << QStringLiteral("00:00");
}

void PlayListPagesTest::durationTextFollowsTheMinutesRule() {
    QFETCH(int, ms);
    QFETCH(QString, text);
    // durationText is called on the class, without any item, so it depends only on the millisecond
    // count.
    QCOMPARE(VideoItem::durationText(ms), text);
}

void PlayListPagesTest::clipsShowTheirDurationAfterTheDefaultPicture() {
    // The extra half second keeps each length below the next whole second. Truncation then gives
    // exactly 00:59 and 60:00.
    const QString short59 = makeClip(QStringLiteral("fifty-nine.mp4"), 59.5);
    const QString hour = makeClip(QStringLiteral("an hour.mp4"), 3600.5);
    QVERIFY(!short59.isEmpty() && !hour.isEmpty());
    VideoControlView page;
    VideoGraphicView* view = page.view();
    view->addPaths({short59, hour});
    // Paths are listed at once in the given order, while durations arrive later.
    QCOMPARE(view->paths(), QStringList({short59, hour}));
    // Until the answer comes the entry shows the default picture and no duration.
    VideoItem* last = view->videoItem(hour);
    // Checked right after adding, so this relies on the hour clip's info not arriving
    // synchronously with addPaths.
    QVERIFY(!last->hasInfo());
    QVERIFY(!last->icon().isNull());
    // QTRY_COMPARE_WITH_TIMEOUT spins the event loop until the text matches or kWaitMs runs out,
    // which lets the answers be delivered.
    QTRY_COMPARE_WITH_TIMEOUT(view->videoItem(short59)->duration(), QStringLiteral("00:59"),
                              kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(last->duration(), QStringLiteral("60:00"), kWaitMs);
    // The list text carries the duration once known, and the tooltip carries the full path.
    QVERIFY(last->text().contains(QStringLiteral("60:00")));
    QVERIFY(last->toolTip().contains(hour));
}

void PlayListPagesTest::aListedOrMissingPathChangesNothing() {
    const QString clip = makeClip(QStringLiteral("twice.mp4"), 1);
    QVERIFY(!clip.isEmpty());
    VideoControlView page;
    VideoGraphicView* view = page.view();
    // Two direct adds, one add through the listener's signal, a path that does not exist and an
    // empty string. Only the first add may take effect.
    view->addFile(clip);
    view->addFile(clip);
    emit BoxSiteListener::instance().sig_videoFileAdd(clip);
    view->addFile(path(QStringLiteral("never made.mp4")));
    view->addFile(QString());
    QCOMPARE(view->paths(), QStringList{clip});
    // count is checked as well as paths, so no hidden extra row can slip by.
    QCOMPARE(view->count(), 1);
    // The recording page hands finished recordings over, and takes them back, this way.
    emit BoxSiteListener::instance().sig_videoFileRemove(clip);
    QCOMPARE(view->count(), 0);
    // Adding again after the removal succeeds, so the duplicate check looks only at the current
    // entries.
    emit BoxSiteListener::instance().sig_videoFileAdd(clip);
    QCOMPARE(view->paths(), QStringList{clip});
}

void PlayListPagesTest::addButtonOpensTheDialogWhereItWasLeft() {
    const QString clip = makeClip(QStringLiteral("chosen.mp4"), 1);
    QVERIFY(!clip.isEmpty());
    // The stored location is a file, and the dialog must open in that file's folder. The key
    // combines the open-files prefix with the same title the page's dialog uses.
    SettingsStore::saveDialogLocation(QStringLiteral("getOpenFileNames_"),
                                      QStringLiteral("选择视频"), clip);
    VideoControlView page;
    QString title;
    QString folder;
    QStringList filters;
    // click() does not return until the modal dialog closes, so a 100 ms timer polls for it from
    // inside the dialog's own event loop.
    QTimer answer;
    answer.setInterval(100);
    connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        // Stopping first means the dialog is answered once, even if another tick fires before it
        // closes.
        answer.stop();
        title = dialog->windowTitle();
        folder = dialog->directory().absolutePath();
        filters = dialog->nameFilters();
        // Selecting the clip and accepting makes the dialog return it. The page then adds it, as
        // the final check shows.
        dialog->selectFile(clip);
        static_cast<QDialog*>(dialog)->accept();
    });
    answer.start();
    page.button(PlayListPage::AddButton)->click();
    QCOMPARE(title, QStringLiteral("选择视频"));
    QCOMPARE(folder, QFileInfo(clip).absolutePath());
    QVERIFY(!filters.isEmpty());
    // Only the start of the first filter is fixed: its label followed by a pattern list opening
    // with *.avi.
    QVERIFY(filters.first().startsWith(QStringLiteral("视频文件 (*.avi")));
    QCOMPARE(page.view()->paths(), QStringList{clip});
}

void PlayListPagesTest::playingMarkFollowsThePlayList() {
    // The first clip is short, so it ends quickly. The second runs 30 seconds, so it is still
    // playing when checked.
    const QString first = makeClip(QStringLiteral("first.mp4"), 1.5);
    const QString second = makeClip(QStringLiteral("second.mp4"), 30);
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    VideoControlView page;
    VideoGraphicView* view = page.view();
    QTest::qWait(0);  // the stored choices load first
    // Index 1 maps to play mode 1 on the source, checked at once. In this mode the player goes on
    // to the next entry when one ends.
    page.playOrderBox()->setCurrentIndex(1);
    QCOMPARE(view->source()->playMode(), 1);
    view->addPaths({first, second});
    selectOnly(view, first);
    page.button(PlayListPage::PlayButton)->click();
    // The source enters the pump synchronously on the click. The playing mark only follows once
    // the file has opened.
    QVERIFY(isActive(view->source()));
    QTRY_VERIFY_WITH_TIMEOUT(view->videoItem(first)->isPlaying(), kWaitMs);
    QVERIFY(!view->videoItem(second)->isPlaying());
    // The first file ends by itself; the mark moves with the player.
    QTRY_VERIFY_WITH_TIMEOUT(view->videoItem(second)->isPlaying(), kWaitMs);
    QVERIFY(!view->videoItem(first)->isPlaying());
    QCOMPARE(view->playingPath(), second);
    QVERIFY(view->videoItem(second)->text().contains(QStringLiteral("正在播放")));
    page.button(PlayListPage::ClearButton)->click();
    QCOMPARE(view->count(), 0);
    // Clearing empties the list and takes the page's source out of the pump.
    QVERIFY(!inPump(view->source()));
}

void PlayListPagesTest::deletingTheLastEntryShowsThePlaceholder() {
    const QString clip = makeClip(QStringLiteral("only.mp4"), 30);
    QVERIFY(!clip.isEmpty());
    // Made before the page, so it is destroyed after it, and the capture stays registered for the
    // whole life of the page.
    WatchedPump pump;
    VideoControlView page;
    VideoGraphicView* view = page.view();
    view->addFile(clip);
    view->play(clip);
    // The item pointer is checked before use, since the entry is read while the list is still
    // being set up.
    QTRY_VERIFY_WITH_TIMEOUT(view->videoItem(clip) && view->videoItem(clip)->isPlaying(), kWaitMs);
    // The file opens in the background: until the pump has shown anything, an empty capture
    // differs from the placeholder too.
    QTRY_VERIFY_WITH_TIMEOUT(
        !pump.lastFrame().empty() && pump.lastFrame() != frameOf(*placeholder_), kWaitMs);

    selectOnly(view, clip);
    page.button(PlayListPage::DeleteButton)->click();
    QCOMPARE(view->count(), 0);
    QVERIFY(!inPump(view->source()));
    // Waits for three more frames after the deletion, so the last frame compared is one made after
    // the source left the pump.
    QVERIFY(pump.output.waitForMore(3));
    // With the list empty, the pump shows the placeholder's frame, compared here byte for byte.
    QVERIFY(pump.lastFrame() == frameOf(*placeholder_));
}

void PlayListPagesTest::unplayableFilesKeepTheirMarkAndTheWindowAnswers() {
    const QString good = makeClip(QStringLiteral("plays.mp4"), 30);
    const QString renamed = makeClip(QStringLiteral("renamed later.mp4"), 1);
    QVERIFY(!good.isEmpty() && !renamed.isEmpty());
    // A text file with a video suffix, closed by the end of the block before the list ever sees
    // it.
    const QString notMedia = path(QStringLiteral("notes.mp4"));
    {
        QFile text(notMedia);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a media file\n");
    }
    const QString soundOnly = path(QStringLiteral("sound only.m4a"));
    // QProcess::execute returns the exit code, so 0 means the audio-only file was written.
    QVERIFY(
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"),
                           QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"), QStringLiteral("sine=frequency=300"),
                           QStringLiteral("-t"), QStringLiteral("1"), soundOnly}) == 0);
    const QString fifo = path(QStringLiteral("never written.mp4"));
    // mkfifo fails if the name exists, so any earlier file of that name is removed first.
    QFile::remove(fifo);
    // A named pipe with no writer, readable and writable only by the owner. It stands in the list
    // like a file but is not a regular one.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    WatchedPump pump;
    VideoControlView page;
    VideoGraphicView* view = page.view();
    QTest::qWait(0);
    page.playOrderBox()->setCurrentIndex(1);
    // All five are listed, since adding does not check whether a file plays. The good clip is
    // last, so the player has to pass through the four bad ones to reach it.
    view->addPaths({renamed, notMedia, fifo, soundOnly, good});
    QCOMPARE(view->count(), 5);
    // Renamed after listing, so its entry now points at a missing file.
    QVERIFY(QFile::rename(renamed, renamed + QStringLiteral(".moved")));

    // The longest time the GUI thread does not get to a 5 ms timer while the player goes
    // through the bad files to the good one.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    // Every 5 ms tick records the gap since the previous one. A stall of the GUI thread shows up
    // as one long gap.
    QTimer probe;
    probe.setInterval(5);
    connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    clock.start();
    probe.start();
    // Taken before playing starts, to show below that the pump went on producing frames during and
    // after the failures.
    const long framesBefore = pump.output.frameCount();
    // Started from a single-shot timer, so play runs inside the event loop that QTRY spins, with
    // the probe already ticking. An empty path leaves the choice of entry to the list.
    QTimer::singleShot(20, view, [view] { view->play(QString()); });
    QTRY_VERIFY_WITH_TIMEOUT(view->videoItem(good)->isPlaying(), kWaitMs);
    probe.stop();
    // Counts the stretch from the last tick to the end, which the probe itself would not report.
    longest = std::max(longest, clock.elapsed() - last);
    // The stall is only reported, never asserted on.
    qInfo("longest GUI-thread stall while the bad files were tried: %lld ms", longest);
    QVERIFY(pump.output.waitForMore(5));
    QVERIFY(pump.output.frameCount() > framesBefore);

    // Each bad file paired with the reason text its tooltip must contain.
    const struct {
        QString path;
        QString reason;
    } marked[] = {{renamed, QStringLiteral("文件不存在")},
                  {notMedia, QStringLiteral("不是可播放的媒体文件")},
                  {fifo, QStringLiteral("不是普通文件")},
                  {soundOnly, QStringLiteral("没有画面")}};
    for (const auto& entry : marked) {
        VideoItem* item = view->videoItem(entry.path);
        QVERIFY2(item != nullptr, qPrintable(entry.path));
        // QTRY_VERIFY2 waits with its default timeout, since the mark may be set after the good
        // clip has already started.
        QTRY_VERIFY2(item->isUnplayable(), qPrintable(entry.path));
        QVERIFY2(item->toolTip().contains(entry.reason), qPrintable(item->toolTip()));
        QVERIFY(item->text().contains(QStringLiteral("无法播放")));
        QVERIFY(!item->isPlaying());
    }
    QVERIFY(!view->videoItem(good)->isUnplayable());
    // The list stays usable: the moved file comes back and plays from its entry.
    QVERIFY(QFile::rename(renamed + QStringLiteral(".moved"), renamed));
    selectOnly(view, renamed);
    QTest::keyClick(view, Qt::Key_Return);
    QVERIFY(!view->videoItem(renamed)->isUnplayable());
    QTRY_VERIFY_WITH_TIMEOUT(view->videoItem(renamed)->isPlaying(), kWaitMs);
    page.button(PlayListPage::ClearButton)->click();
    // The pipe is removed, while the other files stay in the media folder for the rest of the run.
    QFile::remove(fifo);
}

void PlayListPagesTest::droppedFilesOfTheAcceptedKindsAreAdded_data() {
    QTest::addColumn<bool>("videoPage");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("added");
    // Files are made once, when the data rows are built. The rows then share them by path.
    const QString clip = makeClip(QStringLiteral("dropped.mp4"), 1);
    const QString upper = makeClip(QStringLiteral("UPPER.MKV"), 1);
    // Upper-case suffixes are accepted (MKV and PNG), while GIF, text files, a folder with a video
    // suffix and a missing path are not. Accepted files keep their drop order.
    const QString png = makePicture(QStringLiteral("a.PNG"), {64, 48}, Qt::red);
    const QString jpg = makePicture(QStringLiteral("b.jpg"), {64, 48}, Qt::green);
    const QString jpeg = makePicture(QStringLiteral("c.jpeg"), {64, 48}, Qt::blue);
    const QString bmp = makePicture(QStringLiteral("d.bmp"), {64, 48}, Qt::yellow);
    const QString gif = makePicture(QStringLiteral("e.gif"), {64, 48}, Qt::cyan);
    const QString text = path(QStringLiteral("readme.txt"));
    // The QFile is temporary, so the empty file is closed at the end of the statement.
    QFile(text).open(QIODevice::WriteOnly);
    const QString folder = path(QStringLiteral("a folder.mp4"));
    QDir().mkpath(folder);
    const QString missing = path(QStringLiteral("missing.mp4"));
    QTest::newRow("media page") << true << QStringList{text, clip, png, folder, missing, upper}
                                << QStringList{clip, upper};
    QTest::newRow("media page, nothing it takes")
        << true << QStringList{text, png, folder} << QStringList{};
    QTest::newRow("picture page") << false << QStringList{png, clip, jpg, gif, jpeg, text, bmp}
                                  << QStringList{png, jpg, jpeg, bmp};
    QTest::newRow("picture page, nothing it takes")
        << false << QStringList{gif, clip, missing} << QStringList{};
}

void PlayListPagesTest::droppedFilesOfTheAcceptedKindsAreAdded() {
    QFETCH(bool, videoPage);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, added);
    // Held through the base class, so the page is destroyed on every way out of the test,
    // including a failed check.
    std::unique_ptr<PlayListPage> page;
    MediaListView* list = nullptr;
    if (videoPage) {
        auto* video = new VideoControlView;
        list = video->view();
        page.reset(video);
    } else {
        auto* pictures = new PicControlView;
        list = pictures->view();
        page.reset(pictures);
    }
    // Shown and exposed, so the viewport has a real size and a middle to drop on.
    page->resize(320, 480);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    // The drag counts as accepted exactly when at least one dropped file is taken.
    QCOMPARE(dropFiles(list, dropped), !added.isEmpty());
    QTRY_COMPARE(list->paths(), added);
    // After the list matches, a short wait and a second check catch any rejected file that might
    // arrive late.
    QTest::qWait(100);
    QCOMPARE(list->paths(), added);
}

void PlayListPagesTest::playWithNothingSelectedLetsTheSlideshowChoose() {
    const QString red = makePicture(QStringLiteral("first red.png"), {320, 240}, Qt::red);
    const QString blue = makePicture(QStringLiteral("second blue.png"), {320, 240}, Qt::blue);
    QVERIFY(!red.isEmpty() && !blue.isEmpty());
    PicControlView page;
    PicGraphicView* view = page.view();
    QTest::qWait(0);
    page.playOrderBox()->setCurrentIndex(1);
    // Index 1 sets the slideshow's play order to 1, read through playOrder, where the video source
    // uses playMode.
    QCOMPARE(view->source()->playOrder(), 1);
    view->addPaths({red, blue});
    QTRY_COMPARE(view->count(), 2);
    view->clearSelection();
    page.button(PlayListPage::PlayButton)->click();
    // The slideshow is active and running as soon as the click returns.
    QVERIFY(isActive(view->source()));
    QVERIFY(view->source()->isRunning());
    // In list order the slideshow begins with the first picture.
    QTRY_VERIFY_WITH_TIMEOUT(near(canvasPixel(frameOf(*view->source()), 320, 240), Qt::red),
                             kWaitMs);
    // A selected picture is shown at the next tick.
    selectOnly(view, blue);
    // Pressing play again with one picture selected switches the slideshow to that picture.
    page.button(PlayListPage::PlayButton)->click();
    QTRY_VERIFY_WITH_TIMEOUT(near(canvasPixel(frameOf(*view->source()), 320, 240), Qt::blue),
                             kWaitMs);
    page.button(PlayListPage::ClearButton)->click();
    // Clearing takes the slideshow out of the pump.
    QVERIFY(!inPump(view->source()));
}

void PlayListPagesTest::stretchingRepreparesThePictureOnScreen() {
    const QString wide = makePicture(QStringLiteral("wide.png"), {640, 120}, Qt::green);
    QVERIFY(!wide.isEmpty());
    PicControlView page;
    PicGraphicView* view = page.view();
    QTest::qWait(0);
    // Ratio index 0 is the default, and under it the wide picture leaves black above and below.
    QCOMPARE(page.ratioBox()->currentIndex(), 0);
    // Long enough that only re-preparing, not the next slide, can change the picture.
    view->source()->setShowTime(600000);
    view->addPaths({wide});
    QTRY_COMPARE(view->count(), 1);
    view->play(QString());
    QTRY_VERIFY_WITH_TIMEOUT(near(canvasPixel(frameOf(*view->source()), 320, 240), Qt::green),
                             kWaitMs);
    // Read without waiting, from a frame taken just after the centre turned green. Near the top
    // the canvas is still black.
    QVERIFY(near(canvasPixel(frameOf(*view->source()), 320, 20), Qt::black));
    // Index 1 fills the canvas, so the top point turns green. Going back to index 0 restores the
    // black band.
    page.ratioBox()->setCurrentIndex(1);
    QTRY_VERIFY_WITH_TIMEOUT(near(canvasPixel(frameOf(*view->source()), 320, 20), Qt::green),
                             kWaitMs);
    page.ratioBox()->setCurrentIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(near(canvasPixel(frameOf(*view->source()), 320, 20), Qt::black),
                             kWaitMs);
    page.button(PlayListPage::ClearButton)->click();
}

void PlayListPagesTest::hostilePicturesNeverHoldTheWindow() {
    // Slow but within the decoder's bounds: sixteen megapixels in 26 scans. The bomb: a last
    // scan written 3000 more times, which a plain decoder walks through for seconds.
    const QString slow =
        makeFile(QStringLiteral("slow scans.jpg"), progressiveJpeg(4096, 4096, 16));
    const QString bomb =
        makeFile(QStringLiteral("scan bomb.jpg"), progressiveJpeg(1024, 1024, 3000));
    QVERIFY(!slow.isEmpty() && !bomb.isEmpty());
    PicControlView page;
    PicGraphicView* view = page.view();
    QTest::qWait(0);
    view->addPaths({slow, bomb});
    // Picture entries appear asynchronously, so the test waits for the entry before reading it.
    QTRY_VERIFY(view->picItem(slow));
    // The entry is listed before its thumbnail exists: the picture is decoded elsewhere while
    // the window goes on answering.
    QVERIFY(!view->picItem(slow)->thumbnailDone());
    QTRY_VERIFY_WITH_TIMEOUT(view->picItem(slow)->thumbnailDone(), kWaitMs);
    QVERIFY(view->picItem(slow)->hasThumbnail());
    QTRY_VERIFY_WITH_TIMEOUT(view->picItem(bomb) && view->picItem(bomb)->thumbnailDone(), kWaitMs);
    // The bomb's thumbnail finishes without a picture, and its tooltip names scans as the reason.
    PicItem* refused = view->picItem(bomb);
    QVERIFY(!refused->hasThumbnail());
    QVERIFY2(refused->toolTip().contains(QStringLiteral("scans")), qPrintable(refused->toolTip()));
    page.button(PlayListPage::ClearButton)->click();
    QCOMPARE(view->count(), 0);
}

void PlayListPagesTest::aRestartRestoresBothListsAndTheirSettings() {
    // The names are out of alphabetical order and hold a semicolon and non-ASCII characters. The
    // restored list must keep both the order and the names exactly.
    const QStringList clips{makeClip(QStringLiteral("z last; first.mp4"), 1),
                            makeClip(QStringLiteral("a.mp4"), 1),
                            makeClip(QStringLiteral("m 中间.mp4"), 1)};
    QStringList pictures;
    for (int i = 0; i < 6; ++i)
        pictures.append(makePicture(QStringLiteral("restart %1.bmp").arg(5 - i), {40, 30},
                                    QColor::fromHsv(i * 50, 200, 200)));
    {
        VideoControlView videos;
        PicControlView pics;
        // Lets the pages load their stored choices before the test changes them.
        QTest::qWait(0);
        videos.view()->addPaths(clips);
        videos.playOrderBox()->setCurrentIndex(1);
        pics.playOrderBox()->setCurrentIndex(1);
        pics.ratioBox()->setCurrentIndex(1);
        // Closed while the pictures are still on their way into the list: none is lost.
        pics.view()->addPaths(pictures);
        // Fewer than six are listed just after the call, which shows that picture entries are
        // added over time. The pages are destroyed at the closing brace, mid-way.
        QVERIFY(pics.view()->count() < pictures.size());
    }
    VideoControlView videos;
    PicControlView pics;
    // The new pages read the store. QTRY waits while the lists fill.
    QTRY_COMPARE(videos.view()->paths(), clips);
    QTRY_COMPARE(pics.view()->paths(), pictures);
    QCOMPARE(videos.playOrderBox()->currentIndex(), 1);
    // The restored choices are applied to the sources, not just shown in the boxes.
    QCOMPARE(videos.view()->source()->playMode(), 1);
    QCOMPARE(pics.playOrderBox()->currentIndex(), 1);
    QCOMPARE(pics.view()->source()->playOrder(), 1);
    QCOMPARE(pics.ratioBox()->currentIndex(), 1);
}

void PlayListPagesTest::controlsAreNamedAndReachedInReadingOrder() {
    VideoControlView videos;
    PicControlView pics;
    const struct {
        PlayListPage* page;
        MediaListView* list;
        QList<QWidget*> choices;
    } pages[] = {{&videos, videos.view(), {videos.playOrderBox()}},
                 {&pics, pics.view(), {pics.playOrderBox(), pics.ratioBox()}}};
    // The expected order for each page is every button by id, then its choice boxes, then its
    // list.
    for (const auto& entry : pages) {
        QList<QWidget*> order;
        for (int id = 0; id < PlayListPage::ButtonCount; ++id)
            order.append(entry.page->button(id));
        order.append(entry.choices);
        order.append(entry.list);
        QStringList names;
        for (QWidget* widget : order) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(accessible != nullptr);
            const QString name = accessible->text(QAccessible::Name);
            // Each widget needs an accessible name, a tooltip and Tab focus.
            QVERIFY2(!name.isEmpty(), widget->metaObject()->className());
            QVERIFY2(!widget->toolTip().isEmpty(), qPrintable(name));
            QVERIFY(widget->focusPolicy() & Qt::TabFocus);
            names.append(name);
        }
        // A set as large as the list means that no two widgets share a name.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
        for (qsizetype i = 1; i < order.size(); ++i) {
            // Walks the focus chain from each widget and skips those that Tab would pass over. The
            // next stop must be the following widget in the expected order.
            QWidget* next = order[i - 1]->nextInFocusChain();
            while (next != nullptr && !(next->focusPolicy() & Qt::TabFocus))
                next = next->nextInFocusChain();
            QCOMPARE(next, order[i]);
        }
    }
    // The two pages' add buttons carry different names.
    QCOMPARE(videos.button(PlayListPage::AddButton)->accessibleName(), QStringLiteral("添加视频"));
    QCOMPARE(pics.button(PlayListPage::AddButton)->accessibleName(), QStringLiteral("添加图片"));
}

void PlayListPagesTest::listsAreDrivenByTheKeyboard() {
    const QString a = makePicture(QStringLiteral("key a.png"), {80, 60}, Qt::red);
    const QString b = makePicture(QStringLiteral("key b.png"), {80, 60}, Qt::green);
    const QString c = makePicture(QStringLiteral("key c.png"), {80, 60}, Qt::blue);
    PicControlView page;
    PicGraphicView* view = page.view();
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    view->addPaths({a, b, c});
    QTRY_COMPARE(view->count(), 3);
    view->setFocus();
    // Row 0 plus two Down keys reaches the third picture, and Up goes back to the second.
    view->setCurrentRow(0);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->selectedPath(), c);
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(view->selectedPath(), b);
    // Enter on the keypad plays the selected picture, as Return does in the media page test.
    QTest::keyClick(view, Qt::Key_Enter);
    QVERIFY(isActive(view->source()));
    QTRY_VERIFY_WITH_TIMEOUT(near(canvasPixel(frameOf(*view->source()), 320, 240), Qt::green),
                             kWaitMs);
    // Delete removes the selected entry, the picture being shown, and keeps the others in order.
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(view->paths(), QStringList({a, c}));
    // The item in the list tells a screen reader its name.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    QVERIFY(list != nullptr);
    // Every child is searched, since the list may expose more children than entries.
    QVERIFY(list->childCount() >= 2);
    bool named = false;
    for (int i = 0; i < list->childCount(); ++i)
        named =
            named || list->child(i)->text(QAccessible::Name).contains(QStringLiteral("key c.png"));
    QVERIFY(named);
    page.button(PlayListPage::ClearButton)->click();
}

void PlayListPagesTest::playerBarPausesAndMovesThroughThePlayList() {
    // Both clips carry sound and run 30 seconds, long enough to pause, resume and skip within
    // them.
    const QString first = makeClip(QStringLiteral("bar first.mp4"), 30, true);
    const QString second = makeClip(QStringLiteral("bar second.mp4"), 30, true);
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    // The bar is a separate widget. It follows the page's playing through the shared BoxSite, with
    // no link made here.
    PlayerBarView bar;
    VideoControlView page;
    VideoGraphicView* view = page.view();
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    ButtonSkin* previous = bar.button(PlayerBarView::PreviousButton);
    ButtonSkin* pause = bar.button(PlayerBarView::PauseButton);
    ButtonSkin* next = bar.button(PlayerBarView::NextButton);
    // Nothing to hold or skip without a play list.
    for (ButtonSkin* button : {previous, pause, next})
        QVERIFY(!button->isVisible());

    QTest::qWait(0);
    page.playOrderBox()->setCurrentIndex(1);
    view->addPaths({first, second});
    selectOnly(view, first);
    page.button(PlayListPage::PlayButton)->click();
    QTRY_VERIFY_WITH_TIMEOUT(view->videoItem(first)->isPlaying(), kWaitMs);
    for (ButtonSkin* button : {previous, pause, next}) {
        QVERIFY(button->isVisible());
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
    }
    QCOMPARE(previous->accessibleName(), QStringLiteral("上一个"));
    QCOMPARE(next->accessibleName(), QStringLiteral("下一个"));
    QCOMPARE(pause->accessibleName(), QStringLiteral("暂停"));
    BoxSite& site = BoxSite::instance();
    int position = 0;
    int duration = 0;
    // Waits until the position has reached 1500, so playback is moving before it is paused.
    QTRY_VERIFY_WITH_TIMEOUT(site.getPlayTime(&position, &duration) && position >= 1500, kWaitMs);

    // Held: the position stays where it was, and the button offers to go on.
    QTest::mouseClick(pause, Qt::LeftButton);
    // The pause takes effect synchronously, and the button's name and picture switch to resume.
    QVERIFY(site.isMediaPaused());
    QCOMPARE(pause->accessibleName(), QStringLiteral("继续播放"));
    QCOMPARE(pause->imageName(), QStringLiteral("video_play/btn_resume.png"));
    // The short wait lets any update already under way settle before the held position is taken.
    QTest::qWait(300);
    QVERIFY(site.getPlayTime(&position, &duration));
    const int held = position;
    QTest::qWait(1500);
    QVERIFY(site.getPlayTime(&position, &duration));
    // Over 1500 more, the position may drift by less than 100.
    QVERIFY2(std::abs(position - held) < 100, qPrintable(QString::number(position - held)));

    // Enter on the focused button goes on, as a click does.
    pause->setFocus();
    QTest::keyClick(pause, Qt::Key_Return);
    QVERIFY(!site.isMediaPaused());
    QCOMPARE(pause->accessibleName(), QStringLiteral("暂停"));
    // Playing again must carry the position past the held point by more than 1000.
    QTRY_VERIFY_WITH_TIMEOUT(site.getPlayTime(&position, &duration) && position > held + 1000,
                             kWaitMs);

    // Next moves to the second entry and Previous back to the first, each with the playing mark
    // following.
    QTest::mouseClick(next, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(view->videoItem(second)->isPlaying(), kWaitMs);
    QVERIFY(!view->videoItem(first)->isPlaying());
    QTest::mouseClick(previous, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(view->videoItem(first)->isPlaying(), kWaitMs);

    page.button(PlayListPage::ClearButton)->click();
    // With the list empty, the bar hides its buttons again.
    QTRY_VERIFY(!pause->isVisible());
}

void PlayListPagesTest::aPlayListWhoseEveryFileFailsStopsAndSaysSo() {
    // A Matroska file cut inside its first cluster: the header reads, no picture ever comes.
    const QString whole = makeClip(QStringLiteral("whole.mkv"), 2);
    QVERIFY(!whole.isEmpty());
    QByteArray bytes;
    {
        QFile file(whole);
        QVERIFY(file.open(QIODevice::ReadOnly));
        bytes = file.readAll();
    }
    // The file is cut 24 bytes past the first place this four-byte pattern occurs. It must occur
    // after byte 0, so some header comes first.
    const qsizetype cluster = bytes.indexOf(QByteArray::fromHex("1F43B675"));
    QVERIFY(cluster > 0);
    const QString truncated =
        makeFile(QStringLiteral("cut short.mkv"),
                 std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cluster + 24));
    std::vector<std::uint8_t> noise(64 * 1024);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = std::uint8_t((i * 2654435761u) >> 13);
    const QString random = makeFile(QStringLiteral("noise.mp4"), noise);
    // Zero bytes are written, which counts as a full write, so a valid empty file comes back.
    const QString empty = makeFile(QStringLiteral("empty.avi"), {});
    QVERIFY(!truncated.isEmpty() && !random.isEmpty() && !empty.isEmpty());

    VideoControlView page;
    VideoGraphicView* view = page.view();
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTest::qWait(0);
    page.playOrderBox()->setCurrentIndex(1);
    view->addPaths({truncated, random, empty});
    QCOMPARE(view->count(), 3);
    page.button(PlayListPage::PlayButton)->click();
    // The source enters the pump on the click, before any file has failed.
    QVERIFY(inPump(view->source()));
    QTRY_VERIFY_WITH_TIMEOUT(page.failureMessage() != nullptr, kWaitMs);
    QMessageBox* message = page.failureMessage();
    QVERIFY(message->isVisible());
    // The message counts the failed files: three here.
    QVERIFY2(message->text().contains(QStringLiteral("3 个视频文件都无法播放")),
             qPrintable(message->text()));
    QVERIFY(!message->informativeText().isEmpty());
    // Stopped: out of the pump, every entry marked with its reason, nothing reopened.
    QVERIFY(!inPump(view->source()));
    for (const QString& file : {truncated, random, empty}) {
        QVERIFY(view->videoItem(file)->isUnplayable());
        QVERIFY(!view->videoItem(file)->isPlaying());
    }
    // After a second, the source is still out of the pump and the page holds exactly one message
    // box. The failures were not retried and the message was not raised again.
    QTest::qWait(1000);
    QVERIFY(!inPump(view->source()));
    QCOMPARE(page.findChildren<QMessageBox*>().size(), 1);
    message->accept();
    // Accepting the message clears the page's pointer to it, which QTRY waits for.
    QTRY_VERIFY(page.failureMessage() == nullptr);

    // A list that still has a good file says nothing of the ones that failed.
    const QString good = makeClip(QStringLiteral("fine.mp4"), 30);
    QVERIFY(!good.isEmpty());
    view->addFile(good);
    // Play now runs over the three bad entries and the good one. Reaching the good one raises no
    // message.
    page.button(PlayListPage::PlayButton)->click();
    QTRY_VERIFY_WITH_TIMEOUT(view->videoItem(good)->isPlaying(), kWaitMs);
    QVERIFY(page.failureMessage() == nullptr);
    page.button(PlayListPage::ClearButton)->click();
}

int main(int argc, char** argv) {
    // The temporary folder outlives the test run and is removed when main returns.
    QTemporaryDir root;
    if (!usePrivateHome(root))
        return 1;
    // Set before QApplication and the pages exist. The process id makes the value differ between
    // concurrent runs.
    qputenv("TERNBOX_VCAM_SUFFIX", "-playlists-" + QByteArray::number(::getpid()));

    QApplication app(argc, argv);
    PlayListPagesTest test(root.path());
    // The test object runs the test functions in declaration order with the given arguments. Its
    // exit status is the process's status.
    return QTest::qExec(&test, argc, argv);
}

#include "PlayListPagesTest.moc"
