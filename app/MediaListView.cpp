/*
 * Base list for play-list pages: each entry is a QListWidgetItem whose PathRole data holds its
 * file path, and items_ maps each path back to its item so lookups need no scan. Subclasses add
 * entries through insertEntry and remove them with deleteEntry or deleteAllEntries, which keep
 * items_ and the widget in step. Adding, removing and playing are the subclass's virtual methods;
 * drops, Enter, double click and Delete are routed to them, with acceptedFiles filtering drops by
 * the suffixes given at construction.
 */
#include "MediaListView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Fill colour of every thumbnail box, seen as bands around pictures of other proportions and as
// the whole icon when there is no picture.
const QColor kThumbnailBackground(0x10, 0x13, 0x18);

}  // namespace

MediaListView::MediaListView(const QStringList& suffixes, QWidget* parent) : QListWidget(parent) {
    // Suffixes are lowered once here; acceptedFiles lowers each file's suffix too, so matching
    // ignores case.
    for (const QString& suffix : suffixes)
        suffixes_.append(suffix.toLower());
    setViewMode(QListView::ListMode);
    setIconSize(ThumbnailSize);
    setUniformItemSizes(true);
    setSpacing(2);
    setTextElideMode(Qt::ElideMiddle);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Together with accepting drops, this lets files come in from outside while entries cannot be
    // dragged to new places, so the order stays as the entries were added.
    setDragDropMode(QAbstractItemView::DropOnly);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setStyleSheet(QStringLiteral(
        "QListWidget{background:#171b21;border:1px solid #2a3039;color:#dfe4ea;outline:0}"
        "QListWidget::item{padding:2px;border-radius:3px}"
        "QListWidget::item:hover{background:#222a33}"
        "QListWidget::item:selected{background:#27404a;color:#ffffff}"
        "QListWidget:focus{border:1px solid #2CC9B0}"));
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { play(item->data(PathRole).toString()); });
}

// Reads only the text before the first ";;" and collects every "*.ext" in it. Example: "Images
// (*.JPG *.PNG);;All (*.*)" yields jpg and png; the second group is never read, and "*.*" would
// not match anyway since the pattern needs letters or digits after the dot.
QStringList MediaListView::suffixesOfFilter(const QString& filter) {
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)\\b"));
    const QString firstGroup = filter.section(QStringLiteral(";;"), 0, 0);
    QStringList suffixes;
    for (const QRegularExpressionMatch& match : pattern.globalMatch(firstGroup))
        suffixes.append(match.captured(1).toLower());
    return suffixes;
}

// Always returns a ThumbnailSize pixmap: a null picture gives the bare background box, any other
// is scaled to fit and centred. Example: a 400 x 200 picture scales to 96 x 48 and is drawn at (0,
// 12) in the 96 x 72 box.
QPixmap MediaListView::boxedThumbnail(const QPixmap& picture) {
    QPixmap box(ThumbnailSize);
    box.fill(kThumbnailBackground);
    if (picture.isNull())
        return box;
    const QPixmap fitted =
        picture.scaled(ThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&box);
    painter.drawPixmap((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2,
                       fitted);
    return box;
}

QStringList MediaListView::paths() const {
    QStringList all;
    for (int row = 0; row < count(); ++row)
        all.append(item(row)->data(PathRole).toString());
    return all;
}

QStringList MediaListView::selectedPaths() const {
    QStringList chosen;
    // Walking the rows keeps the result in list order, whatever order the entries were selected
    // in.
    for (int row = 0; row < count(); ++row) {
        if (item(row)->isSelected())
            chosen.append(item(row)->data(PathRole).toString());
    }
    return chosen;
}

QString MediaListView::selectedPath() const {
    QListWidgetItem* current = currentItem();
    // The current item can exist without being selected; then the result is empty and play leaves
    // the choice to the source.
    return current != nullptr && current->isSelected() ? current->data(PathRole).toString()
                                                       : QString();
}

QStringList MediaListView::acceptedFiles(const QList<QUrl>& urls) const {
    QStringList files;
    for (const QUrl& url : urls) {
        // Non-local URLs are skipped; isFile below also turns away folders and paths that do not
        // exist.
        if (!url.isLocalFile())
            continue;
        const QFileInfo file(url.toLocalFile());
        if (file.isFile() && suffixes_.contains(file.suffix().toLower()))
            files.append(file.absoluteFilePath());
    }
    return files;
}

void MediaListView::removeSelected() {
    // The paths are gathered before any removal, so removeFile can delete items without upsetting
    // the loop.
    for (const QString& path : selectedPaths())
        removeFile(path);
}

void MediaListView::insertEntry(const QString& path, QListWidgetItem* item) {
    item->setData(PathRole, path);
    items_.insert(path, item);
    addItem(item);
}

void MediaListView::deleteEntry(const QString& path) {
    // take drops the mapping and returns the item, or null for an unknown path, which delete
    // ignores; deleting a QListWidgetItem also takes it out of its list.
    delete items_.take(path);
}

void MediaListView::deleteAllEntries() {
    // The map is emptied as clear() deletes every item, so it keeps no pointer to a deleted item.
    items_.clear();
    clear();
}

void MediaListView::dragEnterEvent(QDragEnterEvent* event) {
    // A drag whose URLs include no accepted file is ignored, so the cursor shows that nothing can
    // be dropped here.
    if (!acceptedFiles(event->mimeData()->urls()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MediaListView::dragMoveEvent(QDragMoveEvent* event) {
    if (!acceptedFiles(event->mimeData()->urls()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MediaListView::dropEvent(QDropEvent* event) {
    const QStringList files = acceptedFiles(event->mimeData()->urls());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    addPaths(files);
}

void MediaListView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter plays the current entry when it is selected; otherwise play gets an empty
            // path.
            play(selectedPath());
            return;
        case Qt::Key_Delete:
            removeSelected();
            return;
        default:
            // Other keys keep the list's usual navigation and selection.
            QListWidget::keyPressEvent(event);
    }
}
