#pragma once

#include <QColor>
#include <QHash>
#include <QImage>

#include <cstdint>
#include <vector>

// Reduces the opaque colours of a set of images to a small palette (median cut) and maps colours
// to their nearest entry. Pendant GIFs share one palette across all their frames.
class PaletteQuantizer {
public:
    explicit PaletteQuantizer(int maxColours);

    // Counts the opaque pixels of a straight-alpha ARGB32 image.
    void addImage(const QImage& image);
    void build();

    const std::vector<QRgb>& palette() const { return palette_; }
    uint8_t indexOf(QRgb colour);

private:
    struct Entry {
        QRgb colour;
        uint32_t count;
    };

    int maxColours_;
    QHash<QRgb, uint32_t> histogram_;
    std::vector<QRgb> palette_;
    QHash<QRgb, uint8_t> lookup_;
};
