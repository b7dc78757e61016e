/*
 * Writes an ICO file: the 6-byte header, one 16-byte directory entry per image with its byte count
 * and offset, then the images themselves. An image 256 wide is stored as a PNG; smaller ones are
 * stored as a bottom-up 32-bit BMP body with an AND mask. The whole file is built in memory and
 * saved through QSaveFile, which replaces the target only on commit.
 */
#include "IcoWriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QSaveFile>

#include <stdexcept>

namespace {

// Little-endian, as ICO and BMP store their fields.
void put16(QByteArray& out, uint16_t v) {
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void put32(QByteArray& out, uint32_t v) {
    put16(out, uint16_t(v & 0xFFFF));
    put16(out, uint16_t(v >> 16));
}

QByteArray dibEntry(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    // Mask rows hold one bit per pixel padded to 4 bytes: a width of 48 needs 48 bits, rounded up
    // to 64, so 8 bytes.
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray out;
    put32(out, 40);
    put32(out, uint32_t(w));
    put32(out, uint32_t(h * 2));  // colour rows and mask rows together
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    // Colour bytes plus mask bytes: a 16x16 image gives 1024 + 64 = 1088.
    put32(out, uint32_t(w * h * 4 + maskStride * h));
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    // Rows go bottom to top, as a BMP with a positive height stores them.
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            out.append(char(qBlue(line[x])));
            out.append(char(qGreen(line[x])));
            out.append(char(qRed(line[x])));
            out.append(char(qAlpha(line[x])));
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < w; ++x) {
            if (qAlpha(line[x]) == 0) {
                // Set bits mark fully transparent pixels, most significant bit first: x = 10 sets
                // 0x20 in byte 1.
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
            }
        }
        out.append(row);
    }
    return out;
}

QByteArray pngEntry(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG")) {
        throw std::runtime_error("cannot encode icon entry as PNG");
    }
    return out;
}

}  // namespace

void IcoWriter::write(const QString& path, const std::vector<QImage>& images) {
    // The count must fit the header's 16-bit field.
    if (images.empty() || images.size() > 0xFFFF) {
        throw std::invalid_argument(path.toStdString() + ": bad number of icon images");
    }
    std::vector<QByteArray> entries;
    for (const QImage& image : images) {
        if (image.width() != image.height() || image.width() < 1 || image.width() > 256) {
            throw std::invalid_argument(path.toStdString() +
                                        ": icon images must be square, 1..256");
        }
        entries.push_back(image.width() >= 256 ? pngEntry(image) : dibEntry(image));
    }

    QByteArray out;
    put16(out, 0);
    put16(out, 1);  // type: icon
    put16(out, uint16_t(images.size()));
    // Image data starts after the header and directory; with three images the first one starts at
    // 6 + 48 = 54.
    uint32_t offset = 6 + 16 * uint32_t(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        // A size of 256 is written as 0, since the byte cannot hold it.
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(0));  // no colour table
        out.append(char(0));
        put16(out, 1);
        put16(out, 32);
        put32(out, uint32_t(entries[i].size()));
        put32(out, offset);
        offset += uint32_t(entries[i].size());
    }
    for (const QByteArray& entry : entries) {
        out.append(entry);
    }

    QSaveFile file(path);
    // A failed open, a short write or a failed commit all throw with the file's error text.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        throw std::runtime_error(path.toStdString() + ": " + file.errorString().toStdString());
    }
}
