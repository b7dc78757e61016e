/*
 * Drives the exported 32-bit entry points on raw byte buffers: AlphaBlend32 blending one picture
 * over another, PicEffect32 drawing a GIF written by writeGif, and TextEffect32 drawing a caption
 * band. The effect tests also check that a buffer shorter than width x height x 4 bytes is left as
 * it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "OverlayTestSupport.h"
#include "overlayengine/AlphaBlend32.h"
#include "overlayengine/PicEffect32.h"
#include "overlayengine/TextEffect32.h"

TEST(AlphaBlend32, HalfAlphaWhiteOverClearAndOverOpaqueBlack) {
    // Two pixels of white at alpha 128, laid over a clear pixel and over an opaque black one.
    const unsigned char src[8] = {255, 255, 255, 128, 255, 255, 255, 128};
    unsigned char dst[8] = {0, 0, 0, 0, 0, 0, 0, 255};
    AlphaBlend32(reinterpret_cast<char*>(dst), reinterpret_cast<const char*>(src), 2, 1);
    // Colour is 255 * 128 / 255 = 128 either way; alpha is 128 * 128 / 255 = 64 plus the
    // destination alpha times 127 / 255, so 64 + 0 over clear and 64 + 127 = 191 over opaque.
    const unsigned char expected[8] = {128, 128, 128, 64, 128, 128, 128, 191};
    EXPECT_TRUE(std::equal(dst, dst + 8, expected));
}

TEST(AlphaBlend32, ClearSourceWithColourLeavesTheDestination) {
    std::vector<unsigned char> src(4 * 9 * 5), dst(4 * 9 * 5);
    for (size_t i = 0; i < src.size(); ++i) {
        // Every source alpha byte is 0 while its colour bytes are not.
        src[i] = (i % 4 == 3) ? 0 : std::uint8_t(i * 31);
        dst[i] = std::uint8_t(i * 7);
    }
    const auto before = dst;
    AlphaBlend32(reinterpret_cast<char*>(dst.data()), reinterpret_cast<const char*>(src.data()), 9,
                 5);
    EXPECT_EQ(dst, before);
}

TEST(PicEffect32, BlendsAGifThroughTheSharedLibrary) {
    TempDir dir;
    const auto path = dir.file("pendant.gif");
    GifFrameDesc f;
    f.width = 8;
    f.height = 4;
    f.indices.assign(32, 0);
    f.indices[0] = 1;  // top left red, the rest black and keyed out
    f.delay = 10;
    // Entry 0 is black and the GIF has no transparent entry, so black is keyed out.
    ASSERT_TRUE(writeGif(path, 8, 4, {rgb(0, 0, 0), rgb(255, 0, 0)}, {f}));
    PicEffect32 effect(wide(path).c_str(), 8, 4);
    // Every byte starts at 50, so untouched pixels read 50 and the red one reads 0 and 255.
    std::vector<unsigned char> frame(8 * 4 * 4, 50);
    effect.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 8; ++x) {
            const unsigned char* p = frame.data() + (row * 8 + x) * 4;
            const bool red = row == 3 && x == 0;  // the top row is the last in memory
            EXPECT_EQ(p[2], red ? 255 : 50) << row << "," << x;
            EXPECT_EQ(p[0], red ? 0 : 50) << row << "," << x;
        }
    // One byte short of a full frame.
    std::vector<unsigned char> shortFrame(8 * 4 * 4 - 1, 50);
    effect.process(reinterpret_cast<char*>(shortFrame.data()), int(shortFrame.size()));
    EXPECT_TRUE(std::all_of(shortFrame.begin(), shortFrame.end(), [](auto b) { return b == 50; }));
}

TEST(TextEffect32, DrawsACaptionBandAndLeavesShortBuffersAlone) {
    TextEffect32 effect(320, 240);
    TextScrollInfo scroll;
    // direct 2 holds the caption still; pos 1 with margin 5 puts the band 5 rows above the bottom
    // edge, memory row 5 in this bottom-up frame.
    scroll.direct = 2;
    scroll.pos = 1;
    scroll.margin = 5;
    // Stored as bytes 255, 0, 0, 255 in the band, checked as blue, green, red, alpha.
    scroll.clrBk = 0xFF0000FF;
    effect.setTextScroll(&scroll);
    TextParamInfo param;
    param.szText = L"字幕 caption";
    param.szFont = L"Noto Sans CJK SC";
    param.point = 14;
    effect.setTextParam(&param);

    std::vector<unsigned char> frame(320 * 240 * 4, 0);
    effect.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
    auto isBlueBand = [&](int row) {
        const unsigned char* p = frame.data() + size_t(row) * 320 * 4;
        return p[0] == 255 && p[1] == 0 && p[2] == 0 && p[3] == 255;  // left edge: no text
    };
    EXPECT_FALSE(isBlueBand(4));
    EXPECT_TRUE(isBlueBand(5));
    EXPECT_TRUE(isBlueBand(15));
    EXPECT_FALSE(isBlueBand(200));
    // Black text over the blue band somewhere in the middle.
    bool dark = false;
    // Looks for a blue byte under 128 in rows 5 to 39, columns 100 to 219.
    for (int row = 5; row < 40 && !dark; ++row)
        for (int x = 100; x < 220 && !dark; ++x)
            dark = frame[(size_t(row) * 320 + x) * 4] < 128;
    EXPECT_TRUE(dark);

    // One pixel short of a full frame.
    std::vector<unsigned char> shortFrame(320 * 240 * 4 - 4, 9);
    effect.process(reinterpret_cast<char*>(shortFrame.data()), int(shortFrame.size()));
    EXPECT_TRUE(std::all_of(shortFrame.begin(), shortFrame.end(), [](auto b) { return b == 9; }));
}
