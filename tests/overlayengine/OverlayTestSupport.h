/*
 * Helpers the overlay tests share for writing their inputs. GifFrameDesc holds one frame's place,
 * palette indices, delay, disposal and transparent entry, and writeGif encodes a list of them
 * through giflib under one global palette. rgb builds palette colours, and writeOneColourGif wraps
 * writeGif for a one-frame picture.
 */
#pragma once

#include <gif_lib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"

// The path's own wide form, as the effects take file names as wide strings.
inline std::wstring wide(const std::filesystem::path& p) {
    return p.wstring();
}

// Fields left at their defaults give a frame at the origin with no disposal method and no
// transparent entry.
struct GifFrameDesc {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;  // width x height palette indices, top row first
    int delay = 0;                      // hundredths of a second
    int disposal = DISPOSAL_UNSPECIFIED;
    int transparent = NO_TRANSPARENT_COLOR;
    bool control = true;  // write a graphics control block
};

// Writes a GIF with a global palette (size a power of two, 2 to 256) through giflib's encoder.
inline bool writeGif(const std::filesystem::path& path, int width, int height,
                     const std::vector<GifColorType>& palette,
                     const std::vector<GifFrameDesc>& frames) {
    int error = 0;
    // false lets an existing file be overwritten.
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif)
        return false;
    bool ok = true;
    // A null map, as for a palette size giflib refuses, makes ok false, so nothing more is
    // written.
    ColorMapObject* map = GifMakeMapObject(int(palette.size()), palette.data());
    // Graphics control blocks need the GIF89 version.
    EGifSetGifVersion(gif, true);
    // Colour resolution 8 and background index 0.
    ok = ok && map && EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
    for (const GifFrameDesc& f : frames) {
        // After any failure the remaining frames are skipped.
        if (!ok)
            break;
        if (f.control) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = f.disposal;
            gcb.UserInputFlag = false;
            gcb.DelayTime = f.delay;
            gcb.TransparentColor = f.transparent;
            GifByteType ext[4];
            // The block fits in the 4 bytes of ext, and len is how many were filled.
            const size_t len = EGifGCBToExtension(&gcb, ext);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext) == GIF_OK;
        }
        ok =
            ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < f.height; ++y) {
            // Rows are cut from indices top row first, so indices needs at least width x height
            // entries.
            std::vector<GifPixelType> row(f.indices.begin() + y * f.width,
                                          f.indices.begin() + (y + 1) * f.width);
            ok = EGifPutLine(gif, row.data(), f.width) == GIF_OK;
        }
    }
    if (map)
        GifFreeMapObject(map);
    // The file is closed even after a failure, and a failed close also makes the result false.
    if (EGifCloseFile(gif, &error) != GIF_OK)
        ok = false;
    return ok;
}

inline GifColorType rgb(int r, int g, int b) {
    return GifColorType{GifByteType(r), GifByteType(g), GifByteType(b)};
}

// A still GIF of |width| x |height| in one colour (palette entry 1; entry 0 is black).
inline bool writeOneColourGif(const std::filesystem::path& path, int width, int height,
                              GifColorType colour) {
    GifFrameDesc frame;
    frame.width = width;
    frame.height = height;
    // Every index is 1, the given colour, shown for 10 hundredths of a second.
    frame.indices.assign(std::size_t(width) * std::size_t(height), 1);
    frame.delay = 10;
    return writeGif(path, width, height, {rgb(0, 0, 0), colour}, {frame});
}
