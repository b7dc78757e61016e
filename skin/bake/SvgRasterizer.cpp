/*
 * Renders SVG files into transparent premultiplied images and turns Qt SVG warnings into
 * exceptions. The installed handler records the first non-debug, non-info message whose category
 * begins with qt.svg in a per-thread string, then passes the message to the handler it replaced.
 * render clears that string first and throws if anything was recorded.
 */
#include "SvgRasterizer.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

thread_local std::string svgWarning;
QtMessageHandler previousHandler = nullptr;

void strictHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg && context.category &&
        std::strncmp(context.category, "qt.svg", 6) == 0 && svgWarning.empty()) {
        svgWarning = message.toStdString();
    }
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

}  // namespace

void SvgRasterizer::installStrictMessageHandler() {
    previousHandler = qInstallMessageHandler(strictHandler);
}

QImage SvgRasterizer::render(const QString& svgPath, QSize pixels) {
    svgWarning.clear();
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid()) {
        throw std::runtime_error(svgPath.toStdString() + ": not a valid SVG document");
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter is scoped so painting ends before the warning check and before the image is
        // returned.
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                               QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    if (!svgWarning.empty()) {
        throw std::runtime_error(svgPath.toStdString() + ": " + svgWarning);
    }
    return image;
}
