/*
 * Tests for the caption settings store, which writes a CaptionSettings value as a string of
 * key:value; items and reads such strings back. They fix several rules: how separators inside text
 * are escaped, the order and stored form of each field, and the defaults kept for empty, missing,
 * unknown or malformed items. They also fix how band transparency is folded into the background
 * colour and how large point sizes are clamped.
 */
#include <gtest/gtest.h>

#include "CaptionSettings.h"

TEST(CaptionSettings, TextWithSeparatorsRoundTrips) {
    CaptionSettings s;
    s.open = true;
    s.szText = L"a:b;c";
    const std::wstring stored = writeCaptionSettings(s);
    // The stored text is checked verbatim so that ':' and ';' inside it cannot end the item early,
    // and reading must undo the escaping.
    EXPECT_NE(stored.find(L"szText:a&nbnbb&nbcbc;"), std::wstring::npos) << stored;
    EXPECT_EQ(readCaptionSettings(stored).szText, L"a:b;c");
}

TEST(CaptionSettings, ItemsAreWrittenInKeyOrder) {
    CaptionSettings s;
    s.open = true;
    s.szText = L"字幕";
    s.szFont = L"Noto Sans CJK SC";
    s.point = 28;
    s.clrText = 0xFFFF8000;
    s.scroll.clrBk = 0x80112233;
    s.scroll.pos = 1;
    s.scroll.margin = 5;  // not stored
    s.scroll.offset = 12;
    s.scroll.direct = 0;
    s.scroll.speed = 45;
    // Keys come out in sorted order and colours as unsigned decimal (0x80112233 is 2148606515);
    // useBk is written at its default of 1 although it was never set.
    EXPECT_EQ(writeCaptionSettings(s),
              L"bopen:1;clrBk:2148606515;clrText:4294934528;direct:0;offset:12;point:28;pos:1;"
              L"speed:45;szFont:Noto Sans CJK SC;szText:字幕;useBk:1;");
    // After a round trip, margin holds its read default of 0, not the 5 that was set.
    const CaptionSettings r = readCaptionSettings(writeCaptionSettings(s));
    EXPECT_TRUE(r.open);
    EXPECT_EQ(r.szText, s.szText);
    EXPECT_EQ(r.szFont, s.szFont);
    EXPECT_EQ(r.point, 28);
    EXPECT_EQ(r.clrText, 0xFFFF8000u);
    EXPECT_EQ(r.scroll.clrBk, 0x80112233u);
    EXPECT_EQ(r.scroll.pos, 1);
    EXPECT_EQ(r.scroll.margin, 0);
    EXPECT_EQ(r.scroll.offset, 12);
    EXPECT_EQ(r.scroll.direct, 0);
    EXPECT_EQ(r.scroll.speed, 45);
    EXPECT_EQ(r.scroll.useBk, 1);
}

TEST(CaptionSettings, SwitchedOffCaptionKeepsItsValues) {
    const CaptionSettings r =
        readCaptionSettings(L"bopen:0;point:33;szText:hello;useBk:0;direct:2;");
    EXPECT_FALSE(r.open);
    EXPECT_EQ(r.point, 33);
    EXPECT_EQ(r.szText, L"hello");
    EXPECT_EQ(r.scroll.useBk, 0);
    EXPECT_EQ(r.scroll.direct, 2);
}

TEST(CaptionSettings, EmptyTextMissingKeysAndMalformedItemsKeepDefaults) {
    const CaptionSettings r = readCaptionSettings(
        L"bopen:1;szText:;;junk;a:b:c;point:big;clrText:-5;useBk:2;speed:;:7;unknown:3;");
    EXPECT_TRUE(r.open);
    EXPECT_TRUE(r.szText.empty());
    EXPECT_EQ(r.point, 0);  // a number that does not read is 0
    EXPECT_EQ(r.clrText, 0u);
    EXPECT_EQ(r.scroll.useBk, 0);  // only "1" is on
    EXPECT_EQ(r.scroll.speed, 30);
    // An empty string yields the defaults checked below.
    const CaptionSettings d = readCaptionSettings(L"");
    EXPECT_FALSE(d.open);
    EXPECT_EQ(d.clrText, 0xFF000000u);
    EXPECT_EQ(d.point, 20);
    EXPECT_EQ(d.scroll.speed, 30);
    EXPECT_EQ(d.scroll.useBk, 1);
    EXPECT_EQ(d.scroll.direct, 1);
    EXPECT_EQ(d.scroll.pos, 0);
    EXPECT_EQ(d.scroll.clrBk, 0u);
}

TEST(CaptionSettings, BandTransparencyMasksAlphaAndSwitchesTheBand) {
    struct Case {
        std::uint32_t colour;
        int t;
        std::uint32_t clrBk;
        int useBk;
    } cases[] = {{0xFFFF0000, 0, 0xFFFF0000, 1},
                 {0xFFFF0000, 127, 0x80FF0000, 1},
                 {0x40FF0000, 127, 0x00FF0000, 1},
                 {0xFF00FF00, 255, 0xFF00FF00, 0}};
    // The cases agree with the colour's alpha masked by 255 - t: for t 127, 0xFF & 0x80 = 0x80 and
    // 0x40 & 0x80 = 0; at t 255 the colour is kept whole and the band is switched off.
    for (const Case& c : cases) {
        CaptionSettings s;
        setBandTransparency(s, c.colour, c.t);
        EXPECT_EQ(s.scroll.clrBk, c.clrBk) << c.t;
        EXPECT_EQ(s.scroll.useBk, c.useBk) << c.t;
    }
    CaptionSettings s;
    setBandTransparency(s, 0xFF00FF00, 255);
    // The switched-off band is what gets stored.
    EXPECT_NE(writeCaptionSettings(s).find(L"useBk:0;"), std::wstring::npos);
}

TEST(CaptionSettings, SizesAboveTheLargestReadAsTheLargest) {
    const struct {
        const wchar_t* text;
        int point;
    } cases[] = {
        {L"point:1000;", 1000},
        {L"point:1001;", CaptionMaxPoint},
        // Beyond what the font engine can take in its own units (2097151 points).
        {L"point:2097152;", CaptionMaxPoint},
        {L"point:2147483647;", CaptionMaxPoint},
        {L"point:-3;", -3},
    };
    // 1000 is kept, and anything above it, up to the largest int, reads as CaptionMaxPoint; a
    // negative size is not raised.
    for (const auto& c : cases)
        EXPECT_EQ(readCaptionSettings(c.text).point, c.point) << c.text;
}
