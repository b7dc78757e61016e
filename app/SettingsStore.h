#pragma once

#include <QMap>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

// The user's choices that survive a restart: numbered sections ("effect_N"), string lists and
// the program's data folder. One store per process, used from the GUI thread only.
class SettingsStore : public QSettings {
    Q_OBJECT

public:
    static SettingsStore& instance();

    // List items are escaped ("&" and ";"), so a path holding ";" comes back whole; lists
    // stored unescaped by earlier versions still read back item by item.
    void saveList(const QString& key, const QStringList& list);
    void loadList(const QString& key, QStringList& list);

    void loadSection(int n, QVariant& value);
    // A null value marks the section as unset.
    void saveSection(int n, const QVariant& value);

    // Stored as "k:v;" per entry in key order, ":" and ";" escaped in keys and values.
    void saveMap(int n, const QMap<QString, QString>& map);
    void loadMap(int n, QMap<QString, QString>& map);

    // The documents folder + "/TernBox", created (with its parents) on the first request.
    QString dataFolder();

    // Last-used places of the file dialogs, kept in the application's default settings under
    // the operation's prefix ("getOpenFileName_", ...) followed by the dialog's caption.
    static QString dialogLocation(const QString& operation, const QString& caption);
    // An empty path is not stored: a cancelled dialog keeps the earlier place.
    static void saveDialogLocation(const QString& operation, const QString& caption,
                                   const QString& path);

    // The escaping of one list item, and its reverse.
    static QString escapeListItem(const QString& item);
    static QString unescapeListItem(const QString& stored);

private:
    SettingsStore();
    // Creates the file readable and writable by its user only, or closes an existing one to
    // others.
    void protectFile();
};
