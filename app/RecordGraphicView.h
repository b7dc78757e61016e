#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QListWidget>
#include <QPointer>
#include <QStringList>

#include "VideoInfoQt.h"

class VideoPreviewDlg;

// The record page's list of saved recordings: one entry per file with its thumbnail and
// duration from the media info service. A file deleted outside the program stays listed as
// missing until it is removed. Double-click or Enter opens the recording in the preview dialog,
// from which it can be added to the media file list; Delete asks the page to remove the
// selection.
class RecordGraphicView : public QListWidget {
    Q_OBJECT

public:
    static constexpr int ThumbnailWidth = 96;
    static constexpr int ThumbnailHeight = 72;
    enum Role { PathRole = Qt::UserRole, PlayTimeRole, MissingRole, InfoAskedRole };
    // Entries asked for their thumbnail and duration at once; further ones when they come
    // into view, so that a list of thousands neither floods the media info service nor holds a
    // picture for every row.
    static constexpr int RowsAskedAtOnce = 64;

    explicit RecordGraphicView(QWidget* parent = nullptr);
    ~RecordGraphicView() override;

    // Adds an entry at the end, asking for its thumbnail and duration now or once it comes into
    // view; a path already listed is not added twice.
    void addVideo(const QString& path);
    void removeVideo(const QString& path);
    QStringList paths() const;
    // In list order.
    QStringList selectedPaths() const;
    // The entry with the keyboard focus when it is selected, else the first selected one.
    QString currentPath() const;
    QListWidgetItem* itemFor(const QString& path) const;

    // The preview dialogs opened from the list that are still open.
    QList<VideoPreviewDlg*> openPreviews() const;

signals:
    // The user pressed Delete on the list.
    void sig_deleteRequested();

public slots:
    void onVideoInfoGet(const VideoInfoQt& info);
    void onItemActivated(QListWidgetItem* item);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Files may have been deleted outside the program while the list was hidden.
    void showEvent(QShowEvent* event) override;

private:
    void updateText(QListWidgetItem* item);
    void askInfo(QListWidgetItem* item);
    void askInfoOfRowsInView();

    QList<QPointer<VideoPreviewDlg>> previews_;
    QHash<QString, QListWidgetItem*> items_;
    // Rows without a picture share it.
    const QIcon blankIcon_;
};
