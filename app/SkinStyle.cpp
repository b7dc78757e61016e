/*
 * Maps skin image names to files under a root folder, preferring a language folder's variant, and
 * caches the loaded pixmaps by name. Changing the root or the language clears the cache, so later
 * lookups load again.
 */
#include "SkinStyle.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "DebugOutput.h"

namespace {

// Pixmaps must go before the application object that their platform data depends on.
void clearSkinCache() {
    SkinStyle::instance().clearCache();
}

}  // namespace

SkinStyle& SkinStyle::instance() {
    static SkinStyle style;
    return style;
}

SkinStyle::SkinStyle() {
    // Without an application object there is no application folder, and the root stays empty until
    // setRoot.
    if (QCoreApplication::instance()) {
        root_ = QCoreApplication::applicationDirPath() + QStringLiteral("/skin");
        qAddPostRoutine(clearSkinCache);
    }
}

void SkinStyle::setRoot(const QString& root) {
    root_ = root;
    cache_.clear();
}

void SkinStyle::setLanguageFolder(const QString& folder) {
    languageFolder_ = folder;
    cache_.clear();
}

QString SkinStyle::skinPath(const QString& name) const {
    if (!languageFolder_.isEmpty()) {
        const QString variant =
            root_ + QLatin1Char('/') + languageFolder_ + QLatin1Char('/') + name;
        if (QFileInfo::exists(variant))
            return variant;
    }
    return root_ + QLatin1Char('/') + name;
}

QPixmap SkinStyle::pixmap(const QString& name) {
    auto it = cache_.constFind(name);
    if (it != cache_.constEnd())
        return it.value();
    const QString path = skinPath(name);
    QPixmap pixmap(path);
    if (pixmap.isNull())
        debugOutput("SkinStyle: cannot load %s", qUtf8Printable(path));
    // A null pixmap is cached too, so a missing image is reported only once until the cache is
    // cleared.
    cache_.insert(name, pixmap);
    return pixmap;
}

void SkinStyle::clearCache() {
    cache_.clear();
}
