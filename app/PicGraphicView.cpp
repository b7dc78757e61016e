/*
 * List of the picture page and owner of its slideshow source. Each accepted path becomes a
 * PicItem, is queued for a thumbnail and is added to the source, so list and source hold the same
 * files; removals mirror that. The source is deactivated in BoxSite when the list empties, when it
 * is cleared and when the view is destroyed. The list is restored from and saved to the settings
 * under one key, including files still waiting in the queue.
 */
#include "PicGraphicView.h"

#include <QFileInfo>
#include <QTimer>

#include "BoxSite.h"
#include "PicFileSource.h"
#include "PicItem.h"
#include "SettingsStore.h"

namespace {

const QString kListKey = QStringLiteral("Pics");

}  // namespace

// Kept untranslated, so suffixesOfFilter always sees the same "*.ext" patterns; fileFilterText
// gives the translated form for dialogs.
const QString PicGraphicView::FileFilter =
    QString::fromUtf8(QT_TRANSLATE_NOOP("PicGraphicView", "图片文件 (*.JPG *.PNG *.Jpeg *.BMP)"));

QString PicGraphicView::fileFilterText() {
    return tr(FileFilter.toUtf8().constData());
}

PicGraphicView::PicGraphicView(QWidget* parent)
    : MediaListView(suffixesOfFilter(FileFilter), parent)
    , source_(std::make_unique<PicFileSource>()) {
    source_->setShowTime(ShowTimeMs);
    connect(&thumbnails_, &PictureThumbnailer::thumbnailReady, this,
            [this](const QString& path, const QImage& thumbnail, const QString& whyNot) {
                // A thumbnail can arrive after its entry was removed; picItem then gives null and
                // the result is dropped.
                if (PicItem* item = picItem(path))
                    item->setThumbnail(thumbnail, whyNot);
            });
    QTimer::singleShot(0, this, &PicGraphicView::loadFromDb);
}

PicGraphicView::~PicGraphicView() {
    saveList();
    // The list is saved while its entries still exist, and the source leaves BoxSite before the
    // items and the source itself are freed.
    BoxSite::instance().deactivateSource(source_.get());
    deleteAllEntries();
    source_.reset();
}

PicItem* PicGraphicView::picItem(const QString& path) const {
    return static_cast<PicItem*>(itemFor(path));
}

void PicGraphicView::addPaths(const QStringList& paths) {
    addFiles(paths);
}

void PicGraphicView::pushFile(const QString& path) {
    if (path.isEmpty() || contains(path) || !QFileInfo::exists(path))
        return;
    // insertEntry takes ownership of the new item; its thumbnail is only requested here and fills
    // in later through thumbnailReady.
    insertEntry(path, new PicItem(path));
    thumbnails_.request(path);
    source_->addFile(path.toStdWString().c_str());
}

void PicGraphicView::removeFile(const QString& path) {
    if (!contains(path))
        return;
    deleteEntry(path);
    source_->removeFile(path.toStdWString().c_str());
    // Once the last picture goes, the source is taken out of the pump rather than left active with
    // nothing to show.
    if (count() == 0)
        BoxSite::instance().deactivateSource(source_.get());
}

void PicGraphicView::removeAll() {
    // Pending thumbnail work is cancelled first, since every item it would update is about to be
    // deleted.
    thumbnails_.cancelAll();
    deleteAllEntries();
    source_->removeAllFiles();
    BoxSite::instance().deactivateSource(source_.get());
}

void PicGraphicView::play(const QString& path) {
    BoxSite::instance().activateSource(source_.get());
    // The source is activated even for an empty or unlisted path; only a listed path moves it to
    // that picture.
    if (contains(path))
        source_->setCurrentFile(path.toStdWString().c_str());
}

void PicGraphicView::saveList() {
    // Files still on their way into the list are part of it.
    QStringList all = paths();
    // A path found both in the list and in the queue is written once.
    for (const QString& path : pendingFiles()) {
        if (!all.contains(path))
            all.append(path);
    }
    SettingsStore::instance().saveList(kListKey, all);
}

void PicGraphicView::loadFromDb() {
    QStringList stored;
    SettingsStore::instance().loadList(kListKey, stored);
    // Stored paths go through the same queue, so pushFile drops files that no longer exist.
    addFiles(stored);
}
