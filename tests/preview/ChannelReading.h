#pragma once

// Reading the virtual-camera channel the way another program does: through the channel reader
// in a process of its own. Needs VCAMREAD_EXE, the reader's path.
#include <QDebug>
#include <QFile>
#include <QImage>
#include <QProcess>

// The picture as the channel holds it, upright, as the reader saves it.
inline QImage readChannel(const QString& file) {
    QProcess reader;
    reader.start(QStringLiteral(VCAMREAD_EXE),
                 {QStringLiteral("snapshot"), file, QStringLiteral("--wait-frame"),
                  QStringLiteral("--timeout"), QStringLiteral("20")});
    if (!reader.waitForFinished(30000) || reader.exitCode() != 0) {
        qWarning() << "reader failed:" << reader.readAllStandardError();
        return {};
    }
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// The program's placeholder picture, as the pump shows it without a source.
inline QImage placeholder() {
    QFile file(QStringLiteral(":/placeholder.png"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QImage::fromData(file.readAll()).convertToFormat(QImage::Format_RGB32);
}

// The test camera draws red above blue.
inline bool isRed(QRgb c) {
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}
inline bool isBlue(QRgb c) {
    return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60;
}
