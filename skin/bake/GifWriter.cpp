/*
 * Writes frames as a looping animated GIF through giflib. Every frame is cut to binary alpha and
 * fed to one quantizer, whose palette plus one transparent entry after it becomes the 256-entry
 * global colour map. Then come the screen descriptor and loop extension, and for each frame a
 * graphics control block, an image descriptor and its palette-indexed rows, in that order.
 */
#include "GifWriter.h"

#include "PaletteQuantizer.h"

#include <QFile>

#include <gif_lib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

struct GifCloser {
    // Closes the GifFileType on paths that throw; the error from that close is dropped.
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};

struct MapFreer {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// Joins the path, the step that failed and giflib's text for the error code.
[[noreturn]] void fail(const QString& path, const char* what, int error) {
    throw std::runtime_error(path.toStdString() + ": " + what + ": " + GifErrorString(error));
}

// Binary alpha: edges keep their own (un-premultiplied) colour instead of a dark fringe.
QImage straighten(const QImage& image) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Alpha of 128 and above becomes fully opaque with its colour kept; anything lower
            // becomes 0, transparent black.
            line[x] = qAlpha(line[x]) >= 128 ? (line[x] | 0xFF000000u) : 0u;
        }
    }
    return out;
}

// An RGB for the transparent entry that no visible entry shares, since readers may key by colour.
QRgb uniqueKeyColour(const std::vector<QRgb>& palette) {
    QRgb key = qRgb(255, 0, 255);
    while (std::find(palette.begin(), palette.end(), key) != palette.end()) {
        // Walks from magenta to (255,1,254), then (255,2,253) and so on, until no palette entry
        // matches.
        key = qRgb(255, qGreen(key) + 1, 255 - qGreen(key) - 1);
    }
    return key;
}

}  // namespace

void GifWriter::write(const QString& path, const std::vector<Frame>& frames) {
    if (frames.empty()) {
        throw std::invalid_argument(path.toStdString() + ": no frames");
    }
    const int width = frames.front().image.width();
    const int height = frames.front().image.height();

    std::vector<QImage> images;
    PaletteQuantizer quantizer(255);
    for (const Frame& frame : frames) {
        // Every frame must match the first frame's size, since each image descriptor covers the
        // whole canvas.
        if (frame.image.size() != QSize(width, height)) {
            throw std::invalid_argument(path.toStdString() + ": frames differ in size");
        }
        images.push_back(straighten(frame.image));
        quantizer.addImage(images.back());
    }
    quantizer.build();

    std::vector<QRgb> colours = quantizer.palette();
    // The transparent entry goes right after the palette, so its index is the palette's size.
    const int transparentIndex = static_cast<int>(colours.size());
    colours.push_back(uniqueKeyColour(quantizer.palette()));
    std::vector<GifColorType> table(256);
    for (size_t i = 0; i < table.size(); ++i) {
        // The map always has 256 entries; unused slots repeat the first colour.
        const QRgb c = i < colours.size() ? colours[i] : colours.front();
        table[i] =
            GifColorType{static_cast<GifByteType>(qRed(c)), static_cast<GifByteType>(qGreen(c)),
                         static_cast<GifByteType>(qBlue(c))};
    }
    std::unique_ptr<ColorMapObject, MapFreer> map(GifMakeMapObject(256, table.data()));
    if (!map) {
        throw std::runtime_error(path.toStdString() + ": out of memory");
    }

    // Opened here rather than by giflib, which would create the file readable by its owner only.
    int fd;
    // Retried while open is interrupted by a signal.
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                    0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        throw std::runtime_error(path.toStdString() + ": " + std::strerror(errno));
    }
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpenFileHandle(fd, &error));
    if (!gif) {
        ::close(fd);
        fail(path, "cannot start", error);
    }
    // Marks the file as GIF89a, the form that carries the extensions written below.
    EGifSetGifVersion(gif.get(), true);
    // The background index is the transparent entry, so background disposal clears each frame to
    // transparent.
    if (EGifPutScreenDesc(gif.get(), width, height, 8, transparentIndex, map.get()) == GIF_ERROR) {
        fail(path, "screen descriptor", gif->Error);
    }
    // Application extension that makes viewers loop forever.
    const unsigned char loop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif.get(), 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(gif.get(), 3, loop) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif.get()) == GIF_ERROR) {
        fail(path, "loop extension", gif->Error);
    }

    std::vector<GifPixelType> row(width);
    for (size_t f = 0; f < images.size(); ++f) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSE_BACKGROUND;
        gcb.UserInputFlag = false;
        // Delays of 0 or less become 1.
        gcb.DelayTime = std::max(1, frames[f].delayCs);
        gcb.TransparentColor = transparentIndex;
        GifByteType extension[4];
        EGifGCBToExtension(&gcb, extension);
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR) {
            fail(path, "graphics control", gif->Error);
        }
        if (EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr) == GIF_ERROR) {
            fail(path, "image descriptor", gif->Error);
        }
        for (int y = 0; y < height; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(images[f].constScanLine(y));
            for (int x = 0; x < width; ++x) {
                // After straighten any pixel with alpha left is opaque, so only alpha 0 takes the
                // transparent index.
                row[x] = qAlpha(line[x]) ? quantizer.indexOf(line[x])
                                         : static_cast<GifPixelType>(transparentIndex);
            }
            if (EGifPutLine(gif.get(), row.data(), width) == GIF_ERROR) {
                fail(path, "pixel data", gif->Error);
            }
        }
    }
    // Released before the explicit close so the deleter does not close it a second time and the
    // close's error can be reported.
    GifFileType* raw = gif.release();
    if (EGifCloseFile(raw, &error) == GIF_ERROR) {
        fail(path, "close", error);
    }
}
