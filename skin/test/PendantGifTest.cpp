// The pendants as the overlay reads them: animated GIFs covering the 640 x 480 picture, with a
// palette transparent index, per-frame delays, and frames cleared to transparent between steps.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QStringList>

#include <gif_lib.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Deleter for GifPtr; the error from closing is ignored.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

QString pendantDir() {
    return QStringLiteral(TERNBOX_SKIN_DIR "/effect/挂件");
}

// Sorted by name; a missing folder yields an empty list, which lets the per-file tests pass and
// leaves FolderHoldsAHandful to fail.
QStringList pendants() {
    QStringList out;
    for (const QString& name : QDir(pendantDir()).entryList({"*.gif"}, QDir::Files, QDir::Name)) {
        out << pendantDir() + "/" + name;
    }
    return out;
}

// DGifSlurp decodes every frame into SavedImages, with one palette index per pixel in RasterBits.
// Failures are recorded as non-fatal and return null, so each caller asserts on the result.
GifPtr slurp(const QString& path) {
    int error = 0;
    GifPtr gif(DGifOpenFileName(QFile::encodeName(path).constData(), &error));
    EXPECT_TRUE(gif) << path.toStdString() << ": " << GifErrorString(error);
    if (gif && DGifSlurp(gif.get()) != GIF_OK) {
        ADD_FAILURE() << path.toStdString() << ": " << GifErrorString(gif->Error);
        return nullptr;
    }
    return gif;
}

// The folder must hold at least four pendant GIFs.
TEST(PendantGifTest, FolderHoldsAHandful) {
    EXPECT_GE(pendants().size(), 4);
}

// Because every frame covers the full canvas, each RasterBits holds 640 * 480 indices, and the
// pixel loops here and below rely on that.
TEST(PendantGifTest, EveryFrameCoversTheCanvasWithTransparencyAndADelay) {
    for (const QString& path : pendants()) {
        SCOPED_TRACE(path.toStdString());
        const GifPtr gif = slurp(path);
        ASSERT_TRUE(gif);
        EXPECT_EQ(gif->SWidth, 640);
        EXPECT_EQ(gif->SHeight, 480);
        ASSERT_GE(gif->ImageCount, 3) << "an animation has several frames";
        for (int f = 0; f < gif->ImageCount; ++f) {
            const SavedImage& frame = gif->SavedImages[f];
            GraphicsControlBlock gcb{};
            ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), f, &gcb), GIF_OK) << "frame " << f;
            ASSERT_NE(gcb.TransparentColor, NO_TRANSPARENT_COLOR) << "frame " << f;
            EXPECT_GT(gcb.DelayTime, 0) << "frame " << f;
            EXPECT_EQ(gcb.DisposalMode, DISPOSE_BACKGROUND) << "frame " << f;
            ASSERT_EQ(frame.ImageDesc.Width, 640);
            ASSERT_EQ(frame.ImageDesc.Height, 480);

            // A frame's own colour map takes precedence over the global one.
            const ColorMapObject* map =
                frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
            ASSERT_NE(map, nullptr);
            // Bounds the transparent index before it is used to read the key colour.
            ASSERT_LT(gcb.TransparentColor, map->ColorCount);
            const GifColorType key = map->Colors[gcb.TransparentColor];
            int transparent = 0;
            int opaque = 0;
            const int count = frame.ImageDesc.Width * frame.ImageDesc.Height;
            for (int i = 0; i < count; ++i) {
                const int index = frame.RasterBits[i];
                if (index == gcb.TransparentColor) {
                    ++transparent;
                    continue;
                }
                ++opaque;
                const GifColorType c = map->Colors[index];
                // Readers may key out by colour: a visible pixel must not share the key's colour,
                // nor be pure black, which is keyed out when a reader finds no transparent entry.
                ASSERT_FALSE(c.Red == key.Red && c.Green == key.Green && c.Blue == key.Blue)
                    << "frame " << f << " pixel " << i;
                ASSERT_FALSE(c.Red == 0 && c.Green == 0 && c.Blue == 0) << "frame " << f;
            }
            // count / 4 is 76800 for 640 x 480, so at least 76801 pixels must be transparent.
            EXPECT_GT(transparent, count / 4) << "frame " << f << ": the video must show through";
            EXPECT_GT(opaque, 200) << "frame " << f << ": something is drawn";
        }
    }
}

// Compares gif_lib's raw indices with Qt's composed frames: where frame f is opaque and frame f +
// 1 marks the pixel transparent, Qt's decoded frame f + 1 must have alpha 0, which fails if the
// previous frame stays on the canvas.
TEST(PendantGifTest, QtComposesFramesWithoutTrailsOfThePreviousOne) {
    // Pixels drawn in frame f and clear in frame f + 1 must be see-through once composed.
    int checked = 0;
    for (const QString& path : pendants()) {
        SCOPED_TRACE(path.toStdString());
        const GifPtr gif = slurp(path);
        ASSERT_TRUE(gif);
        QImageReader reader(path);
        // Equal counts are needed so that frames[f + 1] is the same frame as SavedImages[f + 1].
        ASSERT_EQ(reader.imageCount(), gif->ImageCount);
        std::vector<QImage> frames;
        QImage img;
        while (reader.read(&img)) {
            frames.push_back(img.convertToFormat(QImage::Format_ARGB32));
        }
        ASSERT_EQ(int(frames.size()), gif->ImageCount);

        for (int f = 0; f + 1 < gif->ImageCount; ++f) {
            GraphicsControlBlock now{};
            GraphicsControlBlock next{};
            DGifSavedExtensionToGCB(gif.get(), f, &now);
            DGifSavedExtensionToGCB(gif.get(), f + 1, &next);
            const GifByteType* a = gif->SavedImages[f].RasterBits;
            const GifByteType* b = gif->SavedImages[f + 1].RasterBits;
            for (int i = 0; i < 640 * 480; ++i) {
                if (a[i] != now.TransparentColor && b[i] == next.TransparentColor) {
                    // Converts the linear index to coordinates: i = 641 is x 1, y 1.
                    ASSERT_EQ(qAlpha(frames[f + 1].pixel(i % 640, i / 640)), 0)
                        << "frame " << f + 1 << " pixel " << i;
                    ++checked;
                }
            }
        }
    }
    // The count runs over all pendants, so this fails only if no pixel anywhere goes from drawn to
    // clear.
    EXPECT_GT(checked, 0) << "some pendants move: pixels come and go between frames";
}

TEST(PendantGifTest, FramesOfAnAnimationDiffer) {
    for (const QString& path : pendants()) {
        SCOPED_TRACE(path.toStdString());
        const GifPtr gif = slurp(path);
        ASSERT_TRUE(gif);
        QSet<QByteArray> distinct;
        for (int f = 0; f < gif->ImageCount; ++f) {
            // Identical index buffers collapse in the set, so a repeated frame leaves the set
            // smaller than ImageCount; only indices are compared, not the colours they map to.
            distinct.insert(QByteArray(
                reinterpret_cast<const char*>(gif->SavedImages[f].RasterBits), 640 * 480));
        }
        EXPECT_EQ(distinct.size(), gif->ImageCount);
    }
}

}  // namespace
