#pragma once

#include <QImage>
#include <QString>

#include <vector>

// Writes an endlessly looping animated GIF: one shared palette, a transparent index, every frame
// covering the whole canvas and cleared to transparent before the next one is drawn.
class GifWriter {
public:
    struct Frame {
        QImage image;      // any format; alpha below one half becomes transparent
        int delayCs = 10;  // hundredths of a second
    };

    static void write(const QString& path, const std::vector<Frame>& frames);
};
