/*
 * Handles the file side of recording: temporary names in the MyVideo folder, saving by rename,
 * moving a take even across file systems, mending FLV takes left unfinished, starting and stopping
 * an FlvRecordOutput on a FramePump, and keeping the content of takes whose name was removed,
 * through POSIX descriptors. start() must precede stop(). keepRemoved() has to run while the
 * recorder still holds the file open, and restoreRemoved() after the recording is finished, which
 * also closes the descriptor. Descriptors from holdTake() belong to the caller; copyHeld() does
 * not close them.
 */
#include "RecordingFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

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
    // A failure is only logged; the recorder's open then fails on this path.
    if (!QDir().mkpath(folder))
        debugOutput("RecordingFiles: cannot create the folder %s", qUtf8Printable(folder));
    // Names carry milliseconds, so sorting by name sorts the takes by the time they were started.
    return folder + time.toString(QStringLiteral("yyyyMMddhhmmsszzz")) + kTempSuffix;
}

QString savedPath(const QString& tempPath) {
    // "a.flv_tmp" becomes "a.flv". A path shorter than four characters gives an empty string.
    return tempPath.size() >= 4 ? tempPath.chopped(4) : QString();
}

bool save(const QString& tempPath) {
    // The guard ensures savedPath() strips exactly the temporary suffix.
    if (!tempPath.endsWith(kTempSuffix))
        return false;
    // QFile::rename does not overwrite an existing file, so an existing saved file of that name
    // makes this false.
    return QFile::rename(tempPath, savedPath(tempPath));
}

bool moveTo(const QString& from, const QString& to) {
    if (from.isEmpty() || to.isEmpty() || !QFileInfo::exists(from))
        return false;
    // Source and target are the same file, so there is nothing to move and the move counts as
    // done.
    if (QFileInfo(from).absoluteFilePath() == QFileInfo(to).absoluteFilePath())
        return true;
    const std::string source = QFile::encodeName(from).toStdString();
    const std::string target = QFile::encodeName(to).toStdString();
    // POSIX rename replaces an existing target in one step, which QFile::rename would refuse to
    // do.
    if (::rename(source.c_str(), target.c_str()) == 0)
        return true;
    // EXDEV means the paths are on different file systems and needs a copy; any other error fails.
    if (errno != EXDEV) {
        debugOutput("RecordingFiles: %s cannot be moved: %s", qUtf8Printable(to),
                    std::strerror(errno));
        return false;
    }
    const QString part = to + QStringLiteral(".part");
    // A stale ".part" is removed first, because QFile::copy does not overwrite.
    QFile::remove(part);
    if (!QFile::copy(from, part) ||
        ::rename(QFile::encodeName(part).constData(), target.c_str()) != 0) {
        debugOutput("RecordingFiles: %s cannot be written", qUtf8Printable(to));
        QFile::remove(part);
        return false;
    }
    // The source is removed only after the copy is in place; a failed removal still counts as a
    // move.
    QFile::remove(from);
    return true;
}

TakeContents repairTake(const QString& path) {
    TakeContents take;
    QFile file(path);
    // Read-write access is needed to truncate the file and write the closing size.
    if (!file.open(QIODevice::ReadWrite))
        return take;
    const qint64 size = file.size();
    char header[9];
    // The 9-byte header starts with "FLV" and version 1. Its bytes 5 to 8 give the header's
    // length.
    if (file.read(header, 9) != 9 || std::memcmp(header, "FLV\x01", 4) != 0)
        return take;
    take.flv = true;
    // Header length plus the 4-byte PreviousTagSize0: 9 gives 13.
    const qint64 firstTag = qFromBigEndian<quint32>(header + 5) + 4;
    // |end|: where the last whole tag's data ends; |lastSize|: that tag's 11 + DataSize.
    qint64 end = firstTag - 4;
    quint32 lastSize = 0;
    qint64 pos = firstTag;
    uchar tag[11];
    // Each tag header holds 11 bytes: type, 24-bit data size, 24-bit timestamp plus an extended
    // byte, and stream id.
    while (pos + 11 <= size && file.seek(pos) &&
           file.read(reinterpret_cast<char*>(tag), 11) == 11) {
        const int type = tag[0] & 0x1F;
        const quint32 dataSize = quint32(tag[1]) << 16 | quint32(tag[2]) << 8 | tag[3];
        // Only audio (8), video (9) and script data (18) are accepted; any other type ends the
        // walk as damaged data.
        if (type != 8 && type != 9 && type != 18)
            break;
        const qint64 tagEnd = pos + 11 + dataSize;
        if (tagEnd > size)
            break;
        // The back-pointer is checked only when all 4 of its bytes are present. A tag that ends
        // exactly at the file's end still counts as whole, and its size is written below.
        if (tagEnd + 4 <= size) {
            char back[4];
            if (!file.seek(tagEnd) || file.read(back, 4) != 4 ||
                qFromBigEndian<quint32>(back) != 11 + dataSize)
                break;
        }
        uchar packetType = 0;
        // The second data byte is the AVC or AAC packet type.
        if (type != 18 && dataSize >= 2 && file.seek(pos + 12))
            file.read(reinterpret_cast<char*>(&packetType), 1);
        // Sequence headers (packet type 0) carry no frame.
        if (packetType == 1) {
            ++take.frames;
            // 24 timestamp bits, with the extended byte as the top 8 bits.
            take.lengthMs =
                qint64(tag[4]) << 16 | qint64(tag[5]) << 8 | tag[6] | qint64(tag[7]) << 24;
        }
        end = tagEnd;
        lastSize = 11 + dataSize;
        pos = tagEnd + 4;
    }
    // The file already ends right after the last tag's back-pointer, so it is left as it is and
    // repaired stays false.
    if (end + 4 == size)
        return take;
    uchar closing[4];
    qToBigEndian<quint32>(lastSize, closing);
    // Cuts after the last whole tag and appends its size; a last tag with 100 data bytes gets 111.
    // With no whole tag, the file is cut to its header, followed by 0.
    take.repaired = file.resize(end) && file.seek(end) &&
                    file.write(reinterpret_cast<const char*>(closing), 4) == 4 && file.flush();
    if (!take.repaired)
        debugOutput("RecordingFiles: %s cannot be mended", qUtf8Printable(path));
    return take;
}

QStringList leftBehindTakes() {
    const QDir folder(SettingsStore::instance().dataFolder() + QStringLiteral("/MyVideo"));
    QStringList takes;
    for (const QString& name :
         folder.entryList({QStringLiteral("*") + kTempSuffix}, QDir::Files, QDir::Name))
        takes.append(folder.filePath(name));
    return takes;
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
    // The output is added only once it has started.
    pump.addOutput(output.get());
    return output;
}

void stop(FramePump& pump, std::unique_ptr<FlvRecordOutput> output) {
    if (!output)
        return;
    // The pump stops feeding the output before deletion finishes the file.
    pump.removeOutput(output.get());
    output.reset();
}

int keepRemoved(const QString& path) {
    // The kernel names a descriptor whose file was unlinked "<path> (deleted)".
    const QByteArray removed =
        QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath())) + " (deleted)";
    // Linux lists each open descriptor of the process as a link under /proc/self/fd.
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& entry : descriptors.entryList(QDir::AllEntries | QDir::System)) {
        const QByteArray link = QFile::encodeName(descriptors.filePath(entry));
        char target[4096];
        // readlink does not add a terminator, so only n bytes are compared.
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        if (n <= 0 || QByteArray(target, int(n)) != removed)
            continue;
        // Opening the fd link opens the unlinked file itself, giving a new descriptor that the
        // caller owns.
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
    // NewOnly fails when |to| exists, so the remove() below only ever deletes a file created here.
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    char buffer[1 << 16];
    bool whole = true;
    for (off_t at = 0; whole;) {
        // pread reads at an explicit offset from 0, leaving the descriptor's own offset untouched.
        const ssize_t n = ::pread(from, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // 0 is the end of the file and means the copy is whole; a negative value is a read
            // error.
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

int holdTake(const QString& path) {
    // The caller owns the descriptor and must close it.
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
}

bool copyHeld(int held, const QString& to) {
    return held >= 0 && copyOut(held, to);
}

QString restoreRemoved(int kept, const QString& path, const QString& fallbackFolder) {
    if (kept < 0)
        return {};
    const QFileInfo info(path);
    QString restored;
    // The take's own folder is tried first, then the fallback; the first success ends the loop.
    for (const QString& folder : {info.absolutePath(), fallbackFolder}) {
        const QString target = folder + QLatin1Char('/') + info.fileName();
        // mkpath makes the removed folder again. An empty fallback folder is skipped.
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
