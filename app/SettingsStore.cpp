#include "SettingsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "DebugOutput.h"

namespace {

QString sectionKey(int n) {
    return QStringLiteral("effect_%1").arg(n);
}

QString escapeMapPiece(QString text) {
    return text.replace(QLatin1Char(':'), QStringLiteral("&nbcp"))
        .replace(QLatin1Char(';'), QStringLiteral("&nbco"));
}

QString unescapeMapPiece(QString text) {
    return text.replace(QStringLiteral("&nbcp"), QStringLiteral(":"))
        .replace(QStringLiteral("&nbco"), QStringLiteral(";"));
}

// List items use the map's "&nbco" for ";" and add "&nbca" for "&", so that an item that
// already holds "&nbco" cannot be taken for an escaped separator.
const QString kListSemicolon = QStringLiteral("&nbco");
const QString kListAmpersand = QStringLiteral("&nbca");

}  // namespace

SettingsStore::SettingsStore()
    : QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("TernBox"),
                QStringLiteral("Tern")) {
    protectFile();
    // Whatever a damaged or unreadable file seemed to hold is dropped: every reader then keeps
    // its defaults, and the next write starts a sound file.
    if (status() != QSettings::NoError) {
        debugOutput("SettingsStore: %s cannot be read (status %d), using defaults",
                    qUtf8Printable(fileName()), static_cast<int>(status()));
        clear();
    }
}

void SettingsStore::protectFile() {
    // The file holds the stream key: readable by its user only. Qt replaces the file on every
    // write with a new one that keeps the old one's mode, so the mode is set once, here, before
    // anything is written; a file of an earlier version is closed to others from now on.
    const QString path = fileName();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return;
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        debugOutput("SettingsStore: cannot protect %s", qUtf8Printable(path));
    ::close(fd);
}

SettingsStore& SettingsStore::instance() {
    // Destroyed at exit, which writes out whatever QSettings has not written yet.
    static SettingsStore store;
    return store;
}

QString SettingsStore::escapeListItem(const QString& item) {
    QString out;
    out.reserve(item.size());
    for (const QChar c : item) {
        if (c == QLatin1Char('&'))
            out += kListAmpersand;
        else if (c == QLatin1Char(';'))
            out += kListSemicolon;
        else
            out += c;
    }
    return out;
}

QString SettingsStore::unescapeListItem(const QString& stored) {
    // One pass from the left, so that the text an escape produced is never read again.
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size();) {
        if (stored.at(i) == QLatin1Char('&')) {
            const QStringView rest = QStringView(stored).mid(i);
            if (rest.startsWith(kListSemicolon)) {
                out += QLatin1Char(';');
                i += kListSemicolon.size();
                continue;
            }
            if (rest.startsWith(kListAmpersand)) {
                out += QLatin1Char('&');
                i += kListAmpersand.size();
                continue;
            }
        }
        out += stored.at(i);
        ++i;
    }
    return out;
}

void SettingsStore::saveList(const QString& key, const QStringList& list) {
    QStringList escaped;
    escaped.reserve(list.size());
    for (const QString& item : list)
        escaped.append(escapeListItem(item));
    setValue(key, list.isEmpty() ? QStringLiteral("") : escaped.join(QLatin1Char(';')));
}

void SettingsStore::loadList(const QString& key, QStringList& list) {
    const QString stored = value(key).toString();
    list.clear();
    if (stored.isEmpty())
        return;
    const QStringList parts = stored.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    for (const QString& part : parts)
        list.append(unescapeListItem(part));
}

void SettingsStore::loadSection(int n, QVariant& value) {
    value = this->value(sectionKey(n));
}

void SettingsStore::saveSection(int n, const QVariant& value) {
    if (value.isNull())
        remove(sectionKey(n));
    else
        setValue(sectionKey(n), value);
}

void SettingsStore::saveMap(int n, const QMap<QString, QString>& map) {
    QString stored = QStringLiteral("");
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        stored += escapeMapPiece(it.key()) + QLatin1Char(':') + escapeMapPiece(it.value()) +
                  QLatin1Char(';');
    saveSection(n, stored);
}

void SettingsStore::loadMap(int n, QMap<QString, QString>& map) {
    map.clear();
    QVariant section;
    loadSection(n, section);
    if (section.isNull())
        return;
    const QStringList entries = section.toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        const QStringList pieces = entry.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (pieces.size() != 2)
            continue;
        map.insert(unescapeMapPiece(pieces.at(0)), unescapeMapPiece(pieces.at(1)));
    }
}

QString SettingsStore::dataFolder() {
    static const QString folder = [] {
        const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                             QStringLiteral("/TernBox");
        if (!QDir().mkpath(path))
            debugOutput("SettingsStore: cannot create the data folder %s", qUtf8Printable(path));
        return path;
    }();
    return folder;
}

QString SettingsStore::dialogLocation(const QString& operation, const QString& caption) {
    QSettings settings;
    return settings.value(operation + caption).toString();
}

void SettingsStore::saveDialogLocation(const QString& operation, const QString& caption,
                                       const QString& path) {
    if (path.isEmpty())
        return;
    QSettings settings;
    settings.setValue(operation + caption, path);
}
