// Bakes the skin: renders the SVG documents the generator wrote into the PNG, GIF and ICO files
// the program loads, as listed line by line in a tab-separated manifest.

#include "GifWriter.h"
#include "IcoWriter.h"
#include "SvgRasterizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Never returns, so callers such as toInt need no value after a bad field.
[[noreturn]] void badLine(int number, const QString& why) {
    throw std::runtime_error("manifest line " + std::to_string(number) + ": " + why.toStdString());
}

// Rejects zero, negatives and non-numbers such as "0", "-3" or "12px", naming the manifest line.
int toInt(const QString& text, int number) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value <= 0) {
        badLine(number, "not a positive number: " + text);
    }
    return value;
}

void makeParent(const QString& path) {
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) {
        throw std::runtime_error("cannot create folder " + dir.toStdString());
    }
}

void savePng(const QImage& image, const QString& path) {
    makeParent(path);
    if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

// Field layouts: font, family; png, svg, output, width, height; gif, output, width, height, then
// one or more svg, delay pairs, which gives an even count of at least six; ico, output, svg,
// comma-separated sizes. A known kind with any other field count, such as one with a trailing tab,
// falls through to the unknown-entry error.
void bakeLine(const QStringList& f, int number) {
    const QString& kind = f.front();
    if (kind == "font" && f.size() == 2) {
        // Text is part of the design: a missing face must stop the build, not fall back.
        if (!QFontDatabase::families().contains(f[1])) {
            badLine(number, "font family not installed: " + f[1]);
        }
    } else if (kind == "png" && f.size() == 5) {
        const QSize size(toInt(f[3], number), toInt(f[4], number));
        savePng(SvgRasterizer::render(f[1], size), f[2]);
    } else if (kind == "gif" && f.size() >= 6 && f.size() % 2 == 0) {
        const QSize size(toInt(f[2], number), toInt(f[3], number));
        std::vector<GifWriter::Frame> frames;
        for (qsizetype i = 4; i + 1 < f.size(); i += 2) {
            frames.push_back({SvgRasterizer::render(f[i], size), toInt(f[i + 1], number)});
        }
        // The folder is made only after every frame has rendered, so a failed render leaves none
        // behind.
        makeParent(f[1]);
        GifWriter::write(f[1], frames);
    } else if (kind == "ico" && f.size() == 4) {
        std::vector<QImage> images;
        // "16,32,256" gives three square renders; an empty item, as in "16,,32", fails toInt.
        for (const QString& s : f[3].split(',')) {
            const int px = toInt(s, number);
            images.push_back(SvgRasterizer::render(f[2], QSize(px, px)));
        }
        makeParent(f[1]);
        IcoWriter::write(f[1], images);
    } else {
        badLine(number, "unknown entry: " + f.join(' '));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Build machines often have no session; a private runtime folder keeps Qt from warning.
    QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid()) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    }
    // Constructed after the environment is set, because Qt reads it here; argc is checked only
    // afterwards because Qt removes the options it recognises from argc and argv.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MANIFEST\n", argv[0]);
        return 2;
    }
    SvgRasterizer::installStrictMessageHandler();
    try {
        QFile manifest(QFile::decodeName(argv[1]));
        if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
            throw std::runtime_error(argv[1] + std::string(": ") +
                                     manifest.errorString().toStdString());
        }
        // Text mode turns CRLF into LF; a final newline yields an empty last line, which is
        // skipped below, and the reported line numbers are 1-based.
        const QStringList lines = QString::fromUtf8(manifest.readAll()).split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            // Only a '#' in the very first column marks a comment.
            if (lines[i].isEmpty() || lines[i].startsWith('#')) {
                continue;
            }
            bakeLine(lines[i].split('\t'), i + 1);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "skin bake: %s\n", e.what());
        // The first failing line stops the bake; the exit code is 2 for bad usage and 1 for any
        // error.
        return 1;
    }
    return 0;
}
