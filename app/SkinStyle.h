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

    // Images that carry words have a variant per language in a folder of the root ("en"): with
    // a language folder set, its variant stands in for the image. Forgets every cached pixmap.
    void setLanguageFolder(const QString& folder);

    // root + "/" + name, or the language folder's variant of it where one exists.
    QString skinPath(const QString& name) const;
    QPixmap pixmap(const QString& name);
    void clearCache();

private:
    SkinStyle();

    QString root_;
    QString languageFolder_;
    QHash<QString, QPixmap> cache_;
};
