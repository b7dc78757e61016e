#pragma once

#include <QHash>
#include <QPixmap>
#include <QString>

// The skin folder and the pixmaps loaded from it, by their names relative to the folder
// ("main/bg_main_left.png"). A missing image is a null pixmap, reported once.
class SkinStyle {
public:
    static SkinStyle& instance();

    SkinStyle(const SkinStyle&) = delete;
    SkinStyle& operator=(const SkinStyle&) = delete;

    // Changing the root forgets every cached pixmap.
    void setRoot(const QString& root);
    QString root() const { return root_; }

    // root + "/" + name.
    QString skinPath(const QString& name) const;
    QPixmap pixmap(const QString& name);
    void clearCache();

private:
    SkinStyle();

    QString root_;
    QHash<QString, QPixmap> cache_;
};
