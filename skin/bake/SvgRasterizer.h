#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Renders an SVG document's whole view box into an image of the given pixel size.
class SvgRasterizer {
public:
    // Every warning Qt's SVG module raises while rendering becomes an error: a construct the
    // renderer does not support would otherwise vanish silently from the skin.
    static void installStrictMessageHandler();

    static QImage render(const QString& svgPath, QSize pixels);
};
