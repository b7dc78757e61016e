#pragma once

#include <memory>

#include <QString>

#include "MediaListView.h"
#include "PictureThumbnailer.h"
#include "PushFileQueue.h"

class PicFileSource;
class PicItem;

// The picture page's list and its slideshow source. New files arrive through the file queue,
// one at a time, so that a long choice never freezes the window. The source leaves the pump
// when the list empties and when the view goes.
class PicGraphicView : public MediaListView, public PushFileQueue {
    Q_OBJECT

public:
    static constexpr int ShowTimeMs = 3000;
    // The file dialog's filter as the source text (its suffixes name what the list takes) and in
    // the user's language.
    static const QString FileFilter;
    static QString fileFilterText();

    explicit PicGraphicView(QWidget* parent = nullptr);
    ~PicGraphicView() override;

    PicFileSource* source() const { return source_.get(); }
    PicItem* picItem(const QString& path) const;

    // Through the file queue, one file at a time.
    void addPaths(const QStringList& paths) override;
    void removeFile(const QString& path) override;
    void removeAll() override;
    // With a listed path the slideshow jumps to that picture at its next tick.
    void play(const QString& path) override;
    void saveList();

public slots:
    void loadFromDb();

protected:
    // Existing files only; a listed path changes nothing.
    void pushFile(const QString& path) override;

private:
    std::unique_ptr<PicFileSource> source_;
    PictureThumbnailer thumbnails_{ThumbnailSize};
};
