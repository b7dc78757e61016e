#pragma once

// A home folder of the test's own under |root|, so that settings and recordings of the user who
// runs the tests stay untouched: HOME and XDG_CONFIG_HOME point inside it (the documents folder
// follows HOME when XDG_CONFIG_HOME holds no user-dirs file). The media framework's plugin cache
// stays where it was, so it is not rebuilt for each run. Call before the application starts.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

inline bool usePrivateHome(const QTemporaryDir& root) {
    if (!root.isValid())
        return false;
    const QString home = root.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    if (qEnvironmentVariableIsEmpty("XDG_CACHE_HOME") && !qEnvironmentVariableIsEmpty("HOME"))
        qputenv("XDG_CACHE_HOME", qgetenv("HOME") + "/.cache");
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
    return true;
}
