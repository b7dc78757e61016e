// The baked skin against what the program relies on: every name it loads, the documented sizes,
// the state strips, the stretchable parts of border images, the icon and the placeholder.

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Push and Tab are both four-state strips; nothing here treats them differently.
enum class Kind { Single, Push, Tab };

struct SkinPng {
    const char* name;  // relative to the skin folder, UTF-8
    int width;         // whole image; a strip holds four states side by side
    int height;
    Kind kind;
};

const SkinPng kSkinPngs[] = {
    {"dialog_border.png", 96, 96, Kind::Single},
    {"check_checked.png", 16, 16, Kind::Single},
    {"check_normal.png", 16, 16, Kind::Single},
    {"btn_enc.png", 80, 20, Kind::Push},
    {"btn_dec.png", 80, 20, Kind::Push},
    {"main/bg_main_left.png", 658, 648, Kind::Single},
    {"main/bg_main_right.png", 324, 648, Kind::Single},
    {"main/bg_combox.png", 120, 26, Kind::Single},
    {"main/btn_combox_on.png", 10, 10, Kind::Single},
    {"main/btn_combox_off.png", 10, 10, Kind::Single},
    {"main/img_scroll_bar.png", 12, 48, Kind::Single},
    {"main/btn_min.png", 112, 28, Kind::Push},
    {"main/btn_close.png", 112, 28, Kind::Push},
    {"main/btn_camera_tab.png", 224, 56, Kind::Tab},
    {"main/btn_effect_tab.png", 224, 56, Kind::Tab},
    {"main/btn_video_tab.png", 224, 56, Kind::Tab},
    {"main/btn_pic_tab.png", 224, 56, Kind::Tab},
    {"main/btn_record_tab.png", 224, 56, Kind::Tab},
    {"camera/img_line.png", 300, 2, Kind::Single},
    {"camera/btn_set_param.png", 288, 28, Kind::Push},
    {"effect/btn_prettify.png", 272, 28, Kind::Push},
    {"effect/btn_pendant.png", 272, 28, Kind::Push},
    {"effect/btn_captions.png", 272, 28, Kind::Push},
    {"effect/btn_background.png", 272, 28, Kind::Push},
    {"effect/btn_add.png", 288, 28, Kind::Push},
    {"effect/btn_clear.png", 288, 28, Kind::Push},
    {"effect/btn_close.png", 64, 16, Kind::Push},
    {"effect/自然美白.png", 64, 64, Kind::Single},
    {"effect/深度美白.png", 64, 64, Kind::Single},
    {"effect/自然美肤.png", 64, 64, Kind::Single},
    {"effect/唯美.png", 64, 64, Kind::Single},
    {"effect/清新.png", 64, 64, Kind::Single},
    {"effect/亮度提升.png", 64, 64, Kind::Single},
    {"effect/妖姬.png", 64, 64, Kind::Single},
    {"effect/暧昧.png", 64, 64, Kind::Single},
    {"effect/魅惑.png", 64, 64, Kind::Single},
    {"video/btn_clear.png", 288, 28, Kind::Push},
    {"video/btn_delete.png", 288, 28, Kind::Push},
    {"video/btn_play.png", 288, 28, Kind::Push},
    {"video/img_video_other.png", 96, 72, Kind::Single},
    {"video_play/btn_volume_open.png", 144, 36, Kind::Push},
    {"video_play/btn_volume_muse.png", 144, 36, Kind::Push},
    {"video_play/btn_previous.png", 144, 36, Kind::Push},
    {"video_play/btn_pause.png", 144, 36, Kind::Push},
    {"video_play/btn_resume.png", 144, 36, Kind::Push},
    {"video_play/btn_next.png", 144, 36, Kind::Push},
    {"video_play/btn_open_camera1.png", 208, 36, Kind::Push},
    {"video_play/btn_close_camera1.png", 208, 36, Kind::Push},
    {"video_play/btn_open_camera2.png", 208, 36, Kind::Push},
    {"video_play/btn_close_camera2.png", 208, 36, Kind::Push},
    {"video_play/bg_video_bar.png", 64, 4, Kind::Single},
    {"video_play/img_video_bar_progress.png", 64, 4, Kind::Single},
    {"video_play/img_video_con.png", 14, 14, Kind::Single},
    {"record/btn_record.png", 480, 32, Kind::Push},
    {"record/btn_stoprecord.png", 480, 32, Kind::Push},
    {"record/btn_openfilepos.png", 384, 28, Kind::Push},
    {"record/btn_del.png", 288, 28, Kind::Push},
    {"record/btn_saveas.png", 352, 28, Kind::Push},
    {"record/btn_save.png", 288, 28, Kind::Push},
    {"record/btn_addvideolist.png", 448, 28, Kind::Push},
    {"record/btn_close.png", 288, 28, Kind::Push},
    {"record/btn_startplay.png", 128, 32, Kind::Push},
    {"record/btn_pause.png", 128, 32, Kind::Push},
};

QString skinPath(const QString& name) {
    return QStringLiteral(TERNBOX_SKIN_DIR "/") + name;
}

QString at2x(const QString& name) {
    return name.chopped(4) + QStringLiteral("@2x.png");
}

// A failed read becomes a non-fatal failure that carries the reader's error; the null image is
// still returned, so the caller's size or pixel checks fail next.
QImage load(const QString& path) {
    QImageReader reader(path);
    QImage image = reader.read();
    EXPECT_FALSE(image.isNull()) << path.toStdString() << ": "
                                 << reader.errorString().toStdString();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Cuts four equal slices from the left: a 112-wide strip gives states at x 0, 28, 56 and 84.
// Columns beyond four times the slice width are dropped.
std::vector<QImage> states(const QImage& strip) {
    const int w = strip.width() / 4;
    std::vector<QImage> out;
    for (int i = 0; i < 4; ++i) {
        out.push_back(strip.copy(i * w, 0, w, strip.height()));
    }
    return out;
}

// Columns x0..x1 (exclusive) of rows y0..y1 all equal column x0: the part stretches sideways.
bool columnsUniform(const QImage& img, int x0, int x1, int y0, int y1) {
    // Returns true when x1 <= x0 + 1 or y0 >= y1, so an empty middle part counts as uniform.
    for (int y = y0; y < y1; ++y) {
        for (int x = x0 + 1; x < x1; ++x) {
            if (img.pixel(x, y) != img.pixel(x0, y)) {
                return false;
            }
        }
    }
    return true;
}

// Rows y0..y1 (exclusive) of columns x0..x1 all equal row y0: the part stretches up and down.
bool rowsUniform(const QImage& img, int y0, int y1, int x0, int x1) {
    for (int y = y0 + 1; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (img.pixel(x, y) != img.pixel(x, y0)) {
                return false;
            }
        }
    }
    return true;
}

// Lets googletest print a parameter as its file name instead of its raw bytes.
void PrintTo(const SkinPng& p, std::ostream* os) {
    *os << p.name;
}

// Test names must be ASCII: the index keeps the looks (named in Chinese) apart.
std::string testName(const testing::TestParamInfo<SkinPng>& info) {
    // Keeps ASCII letters and digits, maps '/' and '_' to '_', and drops everything else along
    // with the four-character extension: index 5, "main/bg_main_left.png", gives
    // "n5_main_bg_main_left", while index 27, a Chinese-named look, gives only "n27_effect_".
    std::string out = "n" + std::to_string(info.index) + "_";
    const std::string name(info.param.name);
    for (const char* c = name.c_str(); c < name.c_str() + name.size() - 4; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u < 0x80 && std::isalnum(u)) {
            out += *c;
        } else if (u == '/' || u == '_') {
            out += '_';
        }
    }
    return out;
}

class SkinPngTest : public testing::TestWithParam<SkinPng> {};

// The one-times size is asserted first, so a wrong size stops the test before the @2x check;
// strips must also split into four states of equal width.
TEST_P(SkinPngTest, LoadsAtDocumentedSizeAndDoubleSize) {
    const SkinPng& p = GetParam();
    const QString name = QString::fromUtf8(p.name);
    const QImage one = load(skinPath(name));
    ASSERT_EQ(one.size(), QSize(p.width, p.height));
    if (p.kind != Kind::Single) {
        EXPECT_EQ(p.width % 4, 0) << "a strip holds four equal states";
    }
    const QImage two = load(skinPath(at2x(name)));
    EXPECT_EQ(two.size(), QSize(2 * p.width, 2 * p.height));
}

INSTANTIATE_TEST_SUITE_P(Skin, SkinPngTest, testing::ValuesIn(kSkinPngs), testName);

std::vector<SkinPng> strips() {
    std::vector<SkinPng> out;
    // ValuesIn copies this vector of the Push and Tab entries.
    std::copy_if(std::begin(kSkinPngs), std::end(kSkinPngs), std::back_inserter(out),
                 [](const SkinPng& p) { return p.kind != Kind::Single; });
    return out;
}

class SkinStripTest : public testing::TestWithParam<SkinPng> {};

// All six pairs of the four states are compared; QImage equality covers size, format and pixels.
TEST_P(SkinStripTest, EveryStateLooksDifferent) {
    const SkinPng& p = GetParam();
    const std::vector<QImage> s = states(load(skinPath(QString::fromUtf8(p.name))));
    for (int a = 0; a < 4; ++a) {
        for (int b = a + 1; b < 4; ++b) {
            EXPECT_NE(s[a], s[b]) << "states " << a << " and " << b << " are identical";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Skin, SkinStripTest, testing::ValuesIn(strips()), testName);

TEST(SkinToggleTest, EachStateOfAToggleHasItsOwnPicture) {
    // Pictures swapped in place when a control toggles must differ, and the two open-camera
    // buttons must also differ from each other.
    const char* pairs[][2] = {
        {"video_play/btn_volume_open.png", "video_play/btn_volume_muse.png"},
        {"video_play/btn_open_camera1.png", "video_play/btn_close_camera1.png"},
        {"video_play/btn_open_camera2.png", "video_play/btn_close_camera2.png"},
        {"video_play/btn_open_camera1.png", "video_play/btn_open_camera2.png"},
        {"record/btn_record.png", "record/btn_stoprecord.png"},
        {"record/btn_startplay.png", "record/btn_pause.png"},
        {"check_checked.png", "check_normal.png"},
        {"main/btn_combox_on.png", "main/btn_combox_off.png"},
    };
    for (const auto& pair : pairs) {
        EXPECT_NE(load(skinPath(pair[0])), load(skinPath(pair[1]))) << pair[0] << " vs " << pair[1];
    }
}

TEST(SkinLookTest, NinePreviewsAreAllDifferent) {
    QSet<QByteArray> seen;
    for (const SkinPng& p : kSkinPngs) {
        const QString name = QString::fromUtf8(p.name);
        // Picks the effect entries without "btn_", which are the nine look previews, and hashes
        // their raw pixels; two identical previews collapse into one set entry and leave fewer
        // than 9.
        if (name.startsWith("effect/") && !name.contains("btn_")) {
            const QImage img = load(skinPath(name));
            seen.insert(
                QByteArray(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes()));
        }
    }
    EXPECT_EQ(seen.size(), 9);
}

TEST(SkinBackgroundTest, HalvesSpanTheWindowAndAreOpaqueInside) {
    const QImage left = load(skinPath("main/bg_main_left.png"));
    const QImage right = load(skinPath("main/bg_main_right.png"));
    // 658 + 324 = 982, the window width the two halves must cover together.
    EXPECT_EQ(left.width() + right.width(), 982);
    // The window mask keeps x 8..972, y 8..640; rounded corners aside, that area is painted.
    for (const QPoint p :
         {QPoint(20, 20), QPoint(300, 300), QPoint(650, 600), QPoint(960, 100), QPoint(700, 630)}) {
        const QImage& img = p.x() < left.width() ? left : right;
        // Points past the left half map into the right one: (700, 630) falls at x 700 - 658 = 42,
        // y 630 of the right image.
        const int x = p.x() < left.width() ? p.x() : p.x() - left.width();
        EXPECT_EQ(qAlpha(img.pixel(x, p.y())), 255) << p.x() << "," << p.y();
    }
}

// Border margins in one-times pixels, in the top, right, bottom, left order of a border-image
// slice.
struct NineSlice {
    const char* name;
    int top, right, bottom, left;
};

TEST(SkinBorderImageTest, StretchedPartsAreUniformAtBothDensities) {
    const NineSlice slices[] = {
        {"dialog_border.png", 46, 12, 12, 12},
        {"main/bg_combox.png", 0, 27, 0, 27},
        {"video_play/bg_video_bar.png", 0, 2, 0, 2},
        {"video_play/img_video_bar_progress.png", 0, 2, 0, 2},
    };
    for (const NineSlice& s : slices) {
        for (int scale : {1, 2}) {
            const QString name = QString::fromUtf8(s.name);
            const QImage img = load(skinPath(scale == 1 ? name : at2x(name)));
            // Margins double at @2x. For dialog_border at 96 x 96 with margins 46, 12, 12, 12,
            // columns 12..84 must match column 12 and rows 46..84 must match row 46; at 192 x 192
            // the same checks use columns 24..168 and rows 92..168.
            const int t = s.top * scale, r = s.right * scale, b = s.bottom * scale,
                      l = s.left * scale;
            const int w = img.width(), h = img.height();
            EXPECT_TRUE(columnsUniform(img, l, w - r, 0, h)) << s.name << " @" << scale;
            // The three bar images only stretch sideways, so with top and bottom both 0 the rows
            // are not checked.
            if (t + b > 0) {
                EXPECT_TRUE(rowsUniform(img, t, h - b, 0, w)) << s.name << " @" << scale;
            }
        }
    }
}

TEST(SkinIconTest, IcoHoldsEverySizeAsAnIconWithTransparentCorners) {
    const QString path = skinPath("app.ico");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    ASSERT_GE(data.size(), 6);
    // Little-endian 16-bit read: bytes 04 00 give 4.
    auto u16 = [&](int at) { return uint8_t(data[at]) | uint8_t(data[at + 1]) << 8; };
    EXPECT_EQ(u16(0), 0);
    EXPECT_EQ(u16(2), 1) << "type icon";
    // The 6-byte header holds reserved 0, type 1 and the image count; 16-byte directory entries
    // follow from offset 6.
    ASSERT_EQ(u16(4), 4);
    QList<int> directorySizes;
    for (int i = 0; i < 4; ++i) {
        const int w = uint8_t(data[6 + 16 * i]);
        // The first byte of a directory entry is the width, where 0 stands for 256.
        directorySizes << (w == 0 ? 256 : w);
    }
    EXPECT_EQ(directorySizes, (QList<int>{16, 32, 48, 256}));

    QImageReader reader(path);
    ASSERT_EQ(reader.imageCount(), 4);
    QList<int> decoded;
    for (int i = 0; i < reader.imageCount(); ++i) {
        ASSERT_TRUE(reader.jumpToImage(i));
        const QImage img = reader.read();
        ASSERT_FALSE(img.isNull()) << i;
        decoded << img.width();
        EXPECT_EQ(img.width(), img.height());
        const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
        // Each size needs a clear corner and an opaque centre.
        EXPECT_EQ(qAlpha(argb.pixel(0, 0)), 0) << "corner of " << img.width();
        EXPECT_EQ(qAlpha(argb.pixel(img.width() / 2, img.height() / 2)), 255);
    }
    // Sorted because Qt's image order need not follow the directory's.
    std::sort(decoded.begin(), decoded.end());
    EXPECT_EQ(decoded, (QList<int>{16, 32, 48, 256}));
}

TEST(SkinIconTest, HicolorThemeHasEachSize) {
    // Each hicolor size folder needs a PNG of exactly that size.
    for (int px : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString path =
            QStringLiteral(TERNBOX_ICON_DIR "/hicolor/%1x%1/apps/ternbox.png").arg(px);
        EXPECT_EQ(load(path).size(), QSize(px, px)) << px;
    }
    EXPECT_TRUE(
        QFile::exists(QStringLiteral(TERNBOX_ICON_DIR "/hicolor/scalable/apps/ternbox.svg")));
}

TEST(SkinPlaceholderTest, IsAnOpaque32BitPicture640x480) {
    QFile file(QStringLiteral(TERNBOX_PLACEHOLDER_PNG));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // 33 bytes cover the 8-byte signature and the IHDR chunk: a 4-byte length, the 4-byte type at
    // offset 12, 13 data bytes from offset 16, and a 4-byte CRC.
    const QByteArray head = file.read(33);
    ASSERT_EQ(head.size(), 33);
    ASSERT_EQ(head.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    ASSERT_EQ(head.mid(12, 4), QByteArray("IHDR"));
    // Reads big-endian, as PNG stores integers.
    auto u32 = [&](int at) {
        return uint32_t(uint8_t(head[at])) << 24 | uint32_t(uint8_t(head[at + 1])) << 16 |
               uint32_t(uint8_t(head[at + 2])) << 8 | uint32_t(uint8_t(head[at + 3]));
    };
    // Width sits at offset 16, height at 20, bit depth at 24 and colour type at 25.
    EXPECT_EQ(u32(16), 640u);
    EXPECT_EQ(u32(20), 480u);
    EXPECT_EQ(uint8_t(head[24]), 8) << "bits per channel";
    EXPECT_EQ(uint8_t(head[25]), 6) << "colour type RGBA: 32 bits a pixel";

    const QImage img = load(file.fileName());
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            // Every pixel must be fully opaque; the first clear one stops the test.
            ASSERT_EQ(qAlpha(img.pixel(x, y)), 255) << x << "," << y;
            colours.insert(img.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 100) << "the picture has a drawing on it, not a flat fill";
}

TEST(SkinDesktopEntryTest, NamesTheProgramAndItsIcon) {
    QFile file(QStringLiteral(TERNBOX_DESKTOP_FILE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    ASSERT_FALSE(lines.isEmpty());
    // The group header must be the very first line.
    EXPECT_EQ(lines.front(), "[Desktop Entry]");
    for (const char* entry : {"Type=Application", "Name=TernBox", "Exec=ternbox", "Icon=ternbox",
                              "Categories=AudioVideo;Video;"}) {
        // contains matches whole lines, so each key=value must appear exactly, with no extra
        // spaces; Text mode has already removed carriage returns.
        EXPECT_TRUE(lines.contains(QString::fromUtf8(entry))) << entry;
    }
}

}  // namespace
