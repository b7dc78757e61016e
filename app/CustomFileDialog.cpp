/*
 * Wraps Qt's static file dialogs. Each call starts from the location that SettingsStore keeps
 * under an operation prefix plus the caption, and then hands the choice back to SettingsStore.
 */
#include "CustomFileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "SettingsStore.h"

namespace {

// One prefix per operation, so opening and saving under the same caption keep separate locations.
const QString kDirectoryKey = QStringLiteral("getExistingDirectory_");
const QString kOpenFilesKey = QStringLiteral("getOpenFileNames_");
const QString kOpenFileKey = QStringLiteral("getOpenFileName_");
const QString kSaveFileKey = QStringLiteral("getSaveFileName_");

}  // namespace

QString CustomFileDialog::getExistingDirectory(QWidget* parent, const QString& caption) {
    const QString chosen = QFileDialog::getExistingDirectory(
        parent, caption, SettingsStore::dialogLocation(kDirectoryKey, caption));
    SettingsStore::saveDialogLocation(kDirectoryKey, caption, chosen);
    return chosen;
}

QStringList CustomFileDialog::getOpenFileNames(QWidget* parent, const QString& caption,
                                               const QString& filter) {
    const QStringList chosen = QFileDialog::getOpenFileNames(
        parent, caption, SettingsStore::dialogLocation(kOpenFilesKey, caption), filter);
    // Only the first of several chosen files is stored, and a cancelled, empty choice stores
    // nothing here.
    if (!chosen.isEmpty())
        SettingsStore::saveDialogLocation(kOpenFilesKey, caption, chosen.first());
    return chosen;
}

QString CustomFileDialog::getOpenFileName(QWidget* parent, const QString& caption,
                                          const QString& filter) {
    const QString chosen = QFileDialog::getOpenFileName(
        parent, caption, SettingsStore::dialogLocation(kOpenFileKey, caption), filter);
    SettingsStore::saveDialogLocation(kOpenFileKey, caption, chosen);
    return chosen;
}

QString CustomFileDialog::getSaveFileName(QWidget* parent, const QString& caption,
                                          const QString& filter, const QString& suggested) {
    QString start = SettingsStore::dialogLocation(kSaveFileKey, caption);
    // With a suggestion, the stored path lends only its folder. The start is the suggestion itself
    // when nothing is stored or the stored folder no longer exists. Otherwise it is that folder
    // joined with the suggestion's file name: a stored /data/a.mp4 and a suggested /home/take.mp4
    // start at /data/take.mp4.
    if (!suggested.isEmpty()) {
        const QFileInfo last(start);
        start = start.isEmpty() || !last.absoluteDir().exists()
                    ? suggested
                    : last.absoluteDir().filePath(QFileInfo(suggested).fileName());
    }
    const QString chosen = QFileDialog::getSaveFileName(parent, caption, start, filter);
    SettingsStore::saveDialogLocation(kSaveFileKey, caption, chosen);
    return chosen;
}
