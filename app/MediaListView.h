#pragma once

#include <QHash>
#include <QListWidget>
#include <QSize>
#include <QString>
#include <QStringList>

class QUrl;

// The list of a play-list page: one entry per file, found by its path, in the order the user
// built, and the page's actions on it. A desktop user drives it directly as well: files
// dropped from a file manager are added (only the kinds the page takes), Enter or a double
// click plays an entry, Delete removes the selected ones.
class MediaListView : public QListWidget {
    Q_OBJECT

public:
    static constexpr int PathRole = Qt::UserRole;
    static constexpr QSize ThumbnailSize{96, 72};

    // |suffixes|: the file kinds (without the dot, any case) a drop may add.
    explicit MediaListView(const QStringList& suffixes, QWidget* parent = nullptr);

    // The kinds named by the first group of a file dialog filter ("图片文件 (*.JPG *.PNG)").
    static QStringList suffixesOfFilter(const QString& filter);
    // |picture| in proportion, centred in a thumbnail-sized box.
    static QPixmap boxedThumbnail(const QPixmap& picture);

    bool contains(const QString& path) const { return items_.contains(path); }
    QListWidgetItem* itemFor(const QString& path) const { return items_.value(path); }
    // Every path in list order.
    QStringList paths() const;
    // The selected paths in list order.
    QStringList selectedPaths() const;
    // The path of the current entry when it is selected; empty otherwise.
    QString selectedPath() const;
    // The local regular files among |urls| whose kind the list takes, in their order.
    QStringList acceptedFiles(const QList<QUrl>& urls) const;

    // Existing files only; a listed path changes nothing.
    virtual void addPaths(const QStringList& paths) = 0;
    virtual void removeFile(const QString& path) = 0;
    void removeSelected();
    // Empties the list and takes the source out of the pump.
    virtual void removeAll() = 0;
    // Makes the page's source active, starting at |path| when it is listed; an empty path
    // leaves the choice to the source.
    virtual void play(const QString& path) = 0;

protected:
    // The list owns |item| from now on.
    void insertEntry(const QString& path, QListWidgetItem* item);
    void deleteEntry(const QString& path);
    void deleteAllEntries();

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStringList suffixes_;
    QHash<QString, QListWidgetItem*> items_;
};
