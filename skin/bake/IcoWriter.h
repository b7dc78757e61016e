#pragma once

#include <QImage>
#include <QString>

#include <vector>

// Writes a Windows icon file holding several sizes: 32-bit DIB entries with an AND mask for the
// small sizes, a PNG entry from 256 pixels on, as desktops and Qt's reader all understand.
class IcoWriter {
public:
    static void write(const QString& path, const std::vector<QImage>& images);
};
