#include "RecordingFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "DebugOutput.h"
#include "FlvRecordOutput.h"
#include "FramePump.h"
#include "SettingsStore.h"

namespace RecordingFiles {

namespace {
const QString kTempSuffix = QStringLiteral(".flv_tmp");
}  // namespace

QString tempPath(const QDateTime& time) {
    const QString folder = SettingsStore::instance().dataFolder() + QStringLiteral("/MyVideo/");
    if (!QDir().mkpath(folder))
        debugOutput("RecordingFiles: cannot create the folder %s", qUtf8Printable(folder));
    return folder + time.toString(QStringLiteral("yyyyMMddhhmmsszzz")) + kTempSuffix;
}

QString savedPath(const QString& tempPath) {
    return tempPath.size() >= 4 ? tempPath.chopped(4) : QString();
}

bool save(const QString& tempPath) {
    if (!tempPath.endsWith(kTempSuffix))
        return false;
    return QFile::rename(tempPath, savedPath(tempPath));
}

bool moveTo(const QString& from, const QString& to) {
    if (from.isEmpty() || to.isEmpty() || !QFileInfo::exists(from))
        return false;
    if (QFileInfo(from).absoluteFilePath() == QFileInfo(to).absoluteFilePath())
        return true;
    const std::string source = QFile::encodeName(from).toStdString();
    const std::string target = QFile::encodeName(to).toStdString();
    if (::rename(source.c_str(), target.c_str()) == 0)
        return true;
    if (errno != EXDEV) {
        debugOutput("RecordingFiles: %s cannot be moved: %s", qUtf8Printable(to),
                    std::strerror(errno));
        return false;
    }
    const QString part = to + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(from, part) ||
        ::rename(QFile::encodeName(part).constData(), target.c_str()) != 0) {
        debugOutput("RecordingFiles: %s cannot be written", qUtf8Printable(to));
        QFile::remove(part);
        return false;
    }
    QFile::remove(from);
    return true;
}

std::unique_ptr<FlvRecordOutput> start(FramePump& pump, const QString& path) {
    auto output = std::make_unique<FlvRecordOutput>(
        path.isEmpty() ? nullptr : path.toStdWString().c_str(), pump.fps(),
        FlvRecordOutput::RecordAudio | FlvRecordOutput::RecordVideo);
    if (!output->start()) {
        debugOutput("RecordingFiles: the recording into %s cannot start", qUtf8Printable(path));
        // The recorder may already have written the file's header: a recording that never ran
        // leaves nothing behind for the user to find.
        output.reset();
        if (!path.isEmpty())
            QFile::remove(path);
        return nullptr;
    }
    pump.addOutput(output.get());
    return output;
}

void stop(FramePump& pump, std::unique_ptr<FlvRecordOutput> output) {
    if (!output)
        return;
    pump.removeOutput(output.get());
    output.reset();
}

int keepRemoved(const QString& path) {
    // The kernel names a descriptor whose file was unlinked "<path> (deleted)".
    const QByteArray removed =
        QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath())) + " (deleted)";
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& entry : descriptors.entryList(QDir::AllEntries | QDir::System)) {
        const QByteArray link = QFile::encodeName(descriptors.filePath(entry));
        char target[4096];
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        if (n <= 0 || QByteArray(target, int(n)) != removed)
            continue;
        const int kept = ::open(link.constData(), O_RDONLY | O_CLOEXEC);
        if (kept >= 0)
            return kept;
    }
    debugOutput("RecordingFiles: no descriptor writes the removed %s", qUtf8Printable(path));
    return -1;
}

namespace {

// Writes what |from| holds into the new file |to|; a file left part-written is removed, one
// that existed before is never touched.
bool copyOut(int from, const QString& to) {
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    char buffer[1 << 16];
    bool whole = true;
    for (off_t at = 0; whole;) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            whole = n == 0;
            break;
        }
        whole = target.write(buffer, n) == n;
        at += n;
    }
    if (whole && target.flush())
        return true;
    target.remove();
    return false;
}

}  // namespace

QString restoreRemoved(int kept, const QString& path, const QString& fallbackFolder) {
    if (kept < 0)
        return {};
    const QFileInfo info(path);
    QString restored;
    for (const QString& folder : {info.absolutePath(), fallbackFolder}) {
        const QString target = folder + QLatin1Char('/') + info.fileName();
        if (!folder.isEmpty() && QDir().mkpath(folder) && copyOut(kept, target)) {
            restored = target;
            break;
        }
        debugOutput("RecordingFiles: the recording cannot be put back into %s",
                    qUtf8Printable(folder));
    }
    ::close(kept);
    return restored;
}

}  // namespace RecordingFiles
