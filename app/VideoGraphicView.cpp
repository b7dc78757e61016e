/*
 * Keeps the listed paths, their items and a file source in step, with adds and removes also coming
 * from BoxSiteListener and thumbnails from the media info service. A half-second timer polls the
 * source's current file to move the playing mark. A file the source drops is marked unplayable,
 * through a queued call, with a reason taken from the file system. Once all entries are
 * unplayable, the source is deactivated and sig_allFilesFailed is emitted. The list is loaded from
 * settings one pass after construction and saved on destruction.
 */
#include "VideoGraphicView.h"

#include <QFileInfo>
#include <algorithm>

#include "BoxSite.h"
#include "BoxSiteListener.h"
#include "SettingsStore.h"
#include "VideoFileSource.h"
#include "VideoInfoRequest.h"
#include "VideoItem.h"

namespace {

const QString kListKey = QStringLiteral("Videos");

// Why a file could not be played, as far as the file system tells.
QString reasonFor(const QString& path) {
    const QFileInfo file(path);
    // Checks run in order, so a missing path is reported as missing first, and a readable regular
    // file falls through to the format reason.
    if (!file.exists())
        return VideoGraphicView::tr("文件不存在（可能已被删除、移动或改名）");
    if (!file.isFile())
        return VideoGraphicView::tr("不是普通文件");
    if (!file.isReadable())
        return VideoGraphicView::tr("没有读取权限");
    return VideoGraphicView::tr("不是可播放的媒体文件，格式不受支持，或没有画面");
}

}  // namespace

const QString VideoGraphicView::FileFilter = QString::fromUtf8(QT_TRANSLATE_NOOP(
    "VideoGraphicView",
    "视频文件 (*.avi *.wmv *.rm *.rmvb *.vob *.mpeg *.m4v *.mp4 *.mpeg4 *.mpg4 *.3gp *.mov *.f4v "
    "*.flv *.mkv);;所有文件(*.*)"));

QString VideoGraphicView::fileFilterText() {
    return tr(FileFilter.toUtf8().constData());
}

VideoGraphicView::VideoGraphicView(QWidget* parent)
    : MediaListView(suffixesOfFilter(FileFilter), parent)
    , source_(std::make_unique<VideoFileSource>()) {
    // The notice may come from inside a call into the source, even inside the pump's lock:
    // the mark is set once that call has returned.
    source_->setDroppedFileHandler([this](const std::wstring& path) {
        const QString dropped = QString::fromStdWString(path);
        // A drop caused by removeFile() itself is ignored; removing_ holds that path only for the
        // length of the source call.
        if (dropped == removing_)
            return;
        // Marking is queued to this object, so it runs from the event loop and not inside the
        // source's call.
        QMetaObject::invokeMethod(
            this, [this, dropped] { markUnplayable(dropped); }, Qt::QueuedConnection);
    });
    connect(VideoInfoRequest::instance(), &VideoInfoRequest::sig_videoInfoGet, this,
            &VideoGraphicView::onVideoInfoGet);
    BoxSiteListener& listener = BoxSiteListener::instance();
    connect(&listener, &BoxSiteListener::sig_videoFileAdd, this, &VideoGraphicView::onVideoFileAdd);
    connect(&listener, &BoxSiteListener::sig_videoFileRemove, this,
            &VideoGraphicView::onVideoFileRemove);
    markTimer_.setInterval(MarkIntervalMs);
    connect(&markTimer_, &QTimer::timeout, this, &VideoGraphicView::updatePlayingMark);
    markTimer_.start();
    QTimer::singleShot(0, this, &VideoGraphicView::loadFromDb);
}

VideoGraphicView::~VideoGraphicView() {
    markTimer_.stop();
    saveList();
    // The handler is cleared before the source is destroyed, because its lambda captures this.
    BoxSite::instance().deactivateSource(source_.get());
    source_->setDroppedFileHandler(nullptr);
    source_.reset();
}

VideoItem* VideoGraphicView::videoItem(const QString& path) const {
    return static_cast<VideoItem*>(itemFor(path));
}

void VideoGraphicView::addFile(const QString& path) {
    // A stored path whose file is gone is skipped here, so it is absent from the list saved next.
    if (path.isEmpty() || contains(path) || !QFileInfo::exists(path))
        return;
    insertEntry(path, new VideoItem(path));
    source_->addFile(path.toStdWString().c_str());
    VideoInfoRequest::instance()->requestInfo(path);
}

void VideoGraphicView::addPaths(const QStringList& paths) {
    for (const QString& path : paths)
        addFile(path);
}

void VideoGraphicView::removeFile(const QString& path) {
    if (!contains(path))
        return;
    // Clearing it keeps the mark from pointing at the removed entry.
    if (path == playingPath_)
        playingPath_.clear();
    deleteEntry(path);
    removing_ = path;
    source_->removeFile(path.toStdWString().c_str());
    removing_.clear();
    if (count() == 0)
        BoxSite::instance().deactivateSource(source_.get());
}

void VideoGraphicView::removeAll() {
    playingPath_.clear();
    deleteAllEntries();
    source_->removeAllFiles();
    BoxSite::instance().deactivateSource(source_.get());
}

void VideoGraphicView::play(const QString& path) {
    VideoItem* item = videoItem(path);
    if (item != nullptr) {
        if (item->isUnplayable()) {
            // The player dropped it from its list; it may be back (a moved file returned).
            item->setUnplayable(QString());
            source_->addFile(path.toStdWString().c_str());
        }
        source_->setCurrentFile(path.toStdWString().c_str());
    }
    // The mark updates at once rather than waiting up to 500 ms for the timer.
    BoxSite::instance().activateSource(source_.get());
    updatePlayingMark();
}

void VideoGraphicView::saveList() {
    SettingsStore::instance().saveList(kListKey, paths());
}

void VideoGraphicView::loadFromDb() {
    QStringList stored;
    SettingsStore::instance().loadList(kListKey, stored);
    addPaths(stored);
}

void VideoGraphicView::onVideoInfoGet(const VideoInfoQt& info) {
    if (VideoItem* item = videoItem(info.path))
        item->setInfo(QPixmap::fromImage(info.image), info.playTime);
}

void VideoGraphicView::onVideoFileAdd(const QString& path) {
    addFile(path);
}

void VideoGraphicView::onVideoFileRemove(const QString& path) {
    removeFile(path);
}

void VideoGraphicView::updatePlayingMark() {
    // Nothing counts as playing while the source is not running, so stopping clears the mark.
    const QString now =
        source_->isRunning() ? QString::fromStdWString(source_->currentFile()) : QString();
    if (now != playingPath_) {
        if (VideoItem* old = videoItem(playingPath_))
            old->setPlaying(false);
        playingPath_ = now;
    }
    // The player names the file it tried last even when that one failed.
    if (VideoItem* current = videoItem(playingPath_)) {
        // A failed current file stays unmarked, even though the source still names it.
        const bool playing = !current->isUnplayable();
        if (current->isPlaying() != playing)
            current->setPlaying(playing);
    }
}

void VideoGraphicView::markUnplayable(const QString& path) {
    VideoItem* item = videoItem(path);
    if (item == nullptr)
        return;
    item->setPlaying(false);
    item->setUnplayable(reasonFor(path));
    const QStringList listed = paths();
    // Relies on every listed path having an item. Example: with three files, two already
    // unplayable, marking the third gives allFailed and a count of 3.
    const bool allFailed = std::all_of(listed.begin(), listed.end(), [this](const QString& entry) {
        return videoItem(entry)->isUnplayable();
    });
    if (allFailed) {
        BoxSite::instance().deactivateSource(source_.get());
        emit sig_allFilesFailed(int(listed.size()));
    }
}
