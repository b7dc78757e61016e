#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "AlphaBlend.h"
#include "TextMixer.h"

namespace {

constexpr int F = 640;
constexpr int H = 480;

// An opaque caption picture whose pixels tell where they came from: column x in blue and green,
// top-down row y as y / 3 in red.
cv::Mat columnPicture(int width, int height) {
    cv::Mat p(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.at<cv::Vec4b>(y, x) = cv::Vec4b(x & 0xFF, x >> 8, std::uint8_t(y / 3), 255);
    return p;
}

struct Visible {
    int d, dx, sx;
};

Visible visiblePart(int direct, int p, int T) {
    if (direct == 0) {
        if (p <= F) {
            const int d = std::min(T, p);
            return {d, p - d, T - d};
        }
        const int d = std::min({F, T - p + F, T});
        return {d, F - d, std::max(T - p, 0)};
    }
    if (direct == 1) {
        if (p <= F)
            return {std::min(T, p), F - p, 0};
        return {std::min({F, T - p + F, T}), 0, p - F};
    }
    const int d = std::min(T, F);
    return T > F ? Visible{d, 0, 0} : Visible{d, (F - d) / 2, (T - d) / 2};
}

// Checks memory row |row| of the frame against the caption columns that should show.
void expectRow(const std::vector<std::uint8_t>& frame, int row, const Visible& v, int p) {
    for (int x = 0; x < F; ++x) {
        const std::uint8_t* px = frame.data() + (size_t(row) * F + x) * 4;
        if (v.d > 0 && x >= v.dx && x < v.dx + v.d) {
            const int column = v.sx + x - v.dx;
            ASSERT_EQ(px[0], column & 0xFF) << "x " << x << " p " << p;
            ASSERT_EQ(px[1], column >> 8) << "x " << x << " p " << p;
            ASSERT_EQ(px[3], 255) << "x " << x << " p " << p;
        } else {
            ASSERT_EQ(px[3], 0) << "x " << x << " p " << p;
        }
    }
}

TextScrollInfo scrollInfo(int direct, int speed, int useBk = 0) {
    TextScrollInfo s;
    s.direct = direct;
    s.speed = speed;
    s.useBk = useBk;
    s.pos = 1;
    return s;
}

}  // namespace

TEST(TextMixer, ScrollWindowTable) {
    using Window = TextMixer::ScrollWindow;
    const Window none{0, 0, 0};
    struct Case {
        int direction, position, textWidth;
        Window expected;  // a width of 0 stands for nothing shown
    } cases[] = {
        // Left to right, text shorter than the 100-column band: its end enters at the left,
        // its start leaves at the right.
        {0, 0, 30, none},
        {0, 10, 30, {10, 0, 20}},
        {0, 30, 30, {30, 0, 0}},
        {0, 100, 30, {30, 70, 0}},
        {0, 110, 30, {20, 80, 0}},
        {0, 130, 30, none},
        {0, -5, 30, none},
        // Left to right, text longer than the band: the band is full while the text crosses it.
        {0, 40, 250, {40, 0, 210}},
        {0, 100, 250, {100, 0, 150}},
        {0, 200, 250, {100, 0, 50}},
        {0, 300, 250, {50, 50, 0}},
        {0, 350, 250, none},
        // Right to left: the start enters at the right, the end leaves at the left.
        {1, 10, 30, {10, 90, 0}},
        {1, 100, 30, {30, 0, 0}},
        {1, 110, 30, {20, 0, 10}},
        {1, 130, 30, none},
        {1, 40, 250, {40, 60, 0}},
        {1, 200, 250, {100, 0, 100}},
        {1, 300, 250, {50, 0, 200}},
        {1, 350, 250, none},
        {1, 50, 0, none},
        // Any other direction stands still whatever the position: centred, or cut at the right.
        {2, 0, 30, {30, 35, 0}},
        {2, 77, 31, {31, 34, 0}},
        {-1, 500, 30, {30, 35, 0}},
        {2, 0, 100, {100, 0, 0}},
        {2, 0, 250, {100, 0, 0}},
    };
    for (const Case& c : cases) {
        const Window w = TextMixer::scrollWindow(c.direction, c.position, c.textWidth, 100);
        const std::string where = "direction " + std::to_string(c.direction) + " position " +
                                  std::to_string(c.position) + " text " +
                                  std::to_string(c.textWidth);
        if (c.expected.width == 0) {
            EXPECT_LE(w.width, 0) << where;
            continue;
        }
        EXPECT_EQ(w.width, c.expected.width) << where;
        EXPECT_EQ(w.bandX, c.expected.bandX) << where;
        EXPECT_EQ(w.textX, c.expected.textX) << where;
        // What shows lies inside both the text and the band.
        EXPECT_GE(w.textX, 0) << where;
        EXPECT_LE(w.textX + w.width, c.textWidth) << where;
        EXPECT_GE(w.bandX, 0) << where;
        EXPECT_LE(w.bandX + w.width, 100) << where;
    }
}

TEST(TextMixer, NextScrollPositionTable) {
    struct Case {
        int direction, speed, position, expected;
    } cases[] = {
        {0, 30, 0, 3},      // a tenth of the speed a frame
        {1, 100, 0, 10},    //
        {0, 5, 10, 11},     // below ten, one column
        {1, 0, 10, 11},     // no speed still moves
        {0, -40, 10, 11},   // nor does a negative one stop it
        {1, 30, 127, 130},  // text and band both crossed: the last position shown
        {1, 30, 128, 0},    // past it, from the start again
        {0, 30, 129, 0},    //
        {2, 30, 0, 0},      // a still caption stays where it is
        {7, 30, 5, 5},      //
        {2, 30, 500, 0},    // unless it was past the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextMixer::nextScrollPosition(c.direction, c.speed, c.position, 30, 100),
                  c.expected)
            << "direction " << c.direction << " speed " << c.speed << " position " << c.position;
}

TEST(TextMixer, RightToLeftCaptionEntersAtTheRightEdgeAndWrapsAfterTPlusF) {
    TextMixer mixer(F, H);
    TextScrollInfo s = scrollInfo(1, 30);
    mixer.setTextScroll(&s);
    mixer.setTextPicture(columnPicture(200, 40));
    std::vector<std::uint8_t> frame(F * H * 4);

    mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
    EXPECT_EQ(mixer.currentIndex(), 3);
    expectRow(frame, 0, {3, 637, 0}, 3);
    for (int k = 2; k <= 280; ++k) {
        std::fill(frame.begin(), frame.end(), 0);
        mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
        ASSERT_EQ(mixer.currentIndex(), 3 * k);
    }
    EXPECT_EQ(mixer.currentIndex(), 840);
    expectRow(frame, 0, {0, 0, 0}, 840);
    std::fill(frame.begin(), frame.end(), 0);
    mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
    EXPECT_EQ(mixer.currentIndex(), 0);
    expectRow(frame, 0, {0, 0, 0}, 0);
    mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
    EXPECT_EQ(mixer.currentIndex(), 3);
}

TEST(TextMixer, StillCaptionIsCentredWhenItFits) {
    struct Case {
        int T;
        Visible expected;
    } cases[] = {{200, {200, 220, 0}}, {640, {640, 0, 0}}, {1, {1, 319, 0}}};
    for (const Case& c : cases) {
        TextMixer mixer(F, H);
        TextScrollInfo s = scrollInfo(2, 30);
        mixer.setTextScroll(&s);
        mixer.setTextPicture(columnPicture(c.T, 20));
        std::vector<std::uint8_t> frame(F * H * 4);
        for (int k = 0; k < 3; ++k)
            mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
        EXPECT_EQ(mixer.currentIndex(), 0) << "T " << c.T;
        expectRow(frame, 0, c.expected, 0);
    }
}

// A still caption wider than the frame is scaled down to the frame's width, so that all of it
// shows: its first columns at the left edge, its last at the right, in a band as much lower.
// Scrolling again, it is drawn at its own size.
TEST(TextMixer, StillCaptionWiderThanTheFrameIsScaledToFit) {
    for (const int T : {641, 1000, 1280}) {
        TextMixer mixer(F, H);
        TextScrollInfo s = scrollInfo(2, 30);
        mixer.setTextScroll(&s);
        mixer.setTextPicture(columnPicture(T, 60));
        EXPECT_EQ(mixer.textWidth(), F) << T;
        EXPECT_NEAR(mixer.textHeight(), 60.0 * F / T, 1.0) << T;
        EXPECT_EQ(mixer.bandRect().height, mixer.textHeight()) << T;
        std::vector<std::uint8_t> frame(F * H * 4);
        mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
        const auto column = [&](int x) {
            const std::uint8_t* px = frame.data() + std::size_t(x) * 4;
            EXPECT_EQ(px[3], 255) << "T " << T << " x " << x;
            return px[0] + 256 * px[1];
        };
        EXPECT_LE(column(0), T / F + 1) << T;
        EXPECT_GE(column(F - 1), T - T / F - 2) << T;
        EXPECT_NEAR(column(F / 2), T / 2, T / F + 1) << T;

        s.direct = 1;
        mixer.setTextScroll(&s);
        EXPECT_EQ(mixer.textWidth(), T);
        EXPECT_EQ(mixer.textHeight(), 60);
    }
}

TEST(TextMixer, ScrollingCaptionShowsTheRightColumnsOnEveryFrame) {
    struct Case {
        int direct, speed, T;
    } cases[] = {{0, 30, 200},  {1, 30, 200}, {0, 100, 900},
                 {1, 100, 900}, {0, 5, 37},   {1, -40, 37}};
    for (const Case& c : cases) {
        TextMixer mixer(F, H);
        TextScrollInfo s = scrollInfo(c.direct, c.speed);
        mixer.setTextScroll(&s);
        mixer.setTextPicture(columnPicture(c.T, 10));
        std::vector<std::uint8_t> frame(F * H * 4);
        const int step = std::max(c.speed / 10, 1);
        int p = 0;
        for (int k = 0; k < (c.T + F) / step + 3; ++k) {
            p += step;
            if (p > c.T + F)
                p = 0;
            std::fill(frame.begin(), frame.begin() + F * 4 * 10, 0);
            mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
            ASSERT_EQ(mixer.currentIndex(), p);
            ASSERT_NO_FATAL_FAILURE(expectRow(frame, 5, visiblePart(c.direct, p, c.T), p))
                << "direct " << c.direct << " T " << c.T;
        }
    }
}

TEST(TextMixer, BandPlacementFollowsPosOffsetAndMargin) {
    struct Case {
        int pos, offset, margin, textHeight, y, height;
    } cases[] = {
        {1, 0, 5, 40, 5, 40},         // five rows above the bottom edge
        {0, 0, 0, 40, 440, 40},       // at the top edge
        {0, 100, 0, 40, 0, 40},       // touches the bottom edge
        {0, 100, 300, 40, 0, 40},     // margin beyond the free height is clamped
        {1, 50, 0, 40, 220, 40},      // half the free height
        {1, 100, 1000, 40, 440, 40},  // clamped at the top edge
        {0, 10, 7, 80, 353, 80},      // 10 % of 400 plus 7 below the top edge
        {1, 0, 0, 600, 0, 480},       // a caption taller than the frame fills it
        {1, 0, -30, 40, 0, 40},       // a negative distance stays inside the frame
        {0, -50, 0, 40, 440, 40},
    };
    for (const Case& c : cases) {
        TextMixer mixer(F, H);
        TextScrollInfo s = scrollInfo(2, 30);
        s.pos = c.pos;
        s.offset = c.offset;
        s.margin = c.margin;
        mixer.setTextPicture(columnPicture(100, c.textHeight));
        mixer.setTextScroll(&s);
        const cv::Rect r = mixer.bandRect();
        EXPECT_EQ(r, cv::Rect(0, c.y, F, c.height))
            << "pos " << c.pos << " offset " << c.offset << " margin " << c.margin;
        std::vector<std::uint8_t> frame(F * H * 4);
        mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
        // The caption's first and last columns mark the band's rows in the frame.
        for (int row = 0; row < H; ++row) {
            const bool inBand = row >= c.y && row < c.y + c.height;
            ASSERT_EQ(frame[(size_t(row) * F + 270) * 4 + 3], inBand ? 255 : 0) << "row " << row;
        }
    }
}

TEST(TextMixer, TallCaptionShowsItsMiddleRows) {
    TextMixer mixer(F, H);
    TextScrollInfo s = scrollInfo(2, 30);
    mixer.setTextScroll(&s);
    mixer.setTextPicture(columnPicture(100, 600));
    std::vector<std::uint8_t> frame(F * H * 4);
    mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
    // Memory row r (bottom-up) shows top-down caption row 600 - 1 - (60 + r).
    for (int r : {0, 1, 239, 479})
        EXPECT_EQ(frame[(size_t(r) * F + 300) * 4 + 2], (539 - r) / 3) << "row " << r;
}

TEST(TextMixer, HalfTransparentRedBandCoversTheWholeWidth) {
    TextMixer mixer(F, H);
    TextScrollInfo s = scrollInfo(2, 30, 1);
    s.clrBk = 0x80FF0000;
    s.margin = 10;
    mixer.setTextScroll(&s);
    mixer.setTextPicture(cv::Mat(30, 100, CV_8UC4, cv::Scalar::all(0)));
    std::vector<std::uint8_t> frame(F * H * 4);
    for (size_t i = 0; i < frame.size(); i += 4) {
        frame[i] = frame[i + 1] = frame[i + 2] = 100;
        frame[i + 3] = 255;
    }
    mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < F; x += 13) {
            const std::uint8_t* p = frame.data() + (size_t(row) * F + x) * 4;
            const bool inBand = row >= 10 && row < 40;
            // 255 * 128 / 255 = 128 red over 100 * 127 / 255 = 50; alpha 64 + 127.
            const cv::Vec4b expected =
                inBand ? cv::Vec4b(50, 50, 178, 191) : cv::Vec4b(100, 100, 100, 255);
            ASSERT_EQ(cv::Vec4b(p[0], p[1], p[2], p[3]), expected) << "row " << row << " x " << x;
        }
}

// Half-transparent text over a half-transparent band on a busy picture: the band blended over
// the picture, then the text's visible columns over the band, and nothing else touched.
TEST(TextMixer, TranslucentCaptionOverABandBlendsInThatOrder) {
    constexpr int T = 150;
    constexpr int Rows = 24;
    TextMixer mixer(F, H);
    TextScrollInfo s = scrollInfo(1, 30, 1);
    s.clrBk = 0x60208040;
    mixer.setTextScroll(&s);
    cv::Mat text(Rows, T, CV_8UC4);
    for (int y = 0; y < Rows; ++y)
        for (int x = 0; x < T; ++x)
            text.at<cv::Vec4b>(y, x) =
                cv::Vec4b(x & 0xFF, std::uint8_t(y * 9), 200, std::uint8_t(x * 37 + y * 11));
    mixer.setTextPicture(text);
    std::vector<std::uint8_t> frame(F * H * 4);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = std::uint8_t(i * 7 + (i >> 11));
    std::vector<std::uint8_t> expected = frame;

    // Forty frames on: the caption has come a good way in from the right edge.
    std::vector<std::uint8_t> scratch(frame.size());
    for (int k = 0; k < 40; ++k)
        mixer.process(reinterpret_cast<char*>(scratch.data()), int(scratch.size()));
    mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
    const int p = mixer.currentIndex();
    const cv::Rect band = mixer.bandRect();
    ASSERT_EQ(band.height, Rows);
    std::uint8_t* bandStart = expected.data() + size_t(band.y) * F * 4;
    const cv::Mat background(Rows, F, CV_8UC4, cv::Scalar(0x40, 0x80, 0x20, 0x60));
    alphaBlendScalar(bandStart, F * 4, background.data, int(background.step), F, Rows);
    const Visible v = visiblePart(1, p, T);
    ASSERT_GT(v.d, 30);
    ASSERT_LT(v.dx + v.d, F + 1);
    cv::Mat bottomUp;
    cv::flip(text, bottomUp, 0);
    alphaBlendScalar(bandStart + size_t(v.dx) * 4, F * 4, bottomUp.ptr(0, v.sx), int(bottomUp.step),
                     v.d, Rows);
    EXPECT_TRUE(frame == expected) << "scroll position " << p;
}

TEST(TextMixer, NothingIsDrawnWithoutCaptionOrIntoAShortBuffer) {
    TextMixer mixer(F, H);
    std::vector<std::uint8_t> frame(F * H * 4, 7);
    mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](auto b) { return b == 7; }));

    TextScrollInfo s = scrollInfo(2, 30, 1);
    s.clrBk = 0xFF00FF00;
    mixer.setTextScroll(&s);
    mixer.setTextPicture(columnPicture(100, 40));
    std::vector<std::uint8_t> shortFrame(F * (H - 1) * 4, 7);
    mixer.process(reinterpret_cast<char*>(shortFrame.data()), int(shortFrame.size()));
    EXPECT_TRUE(std::all_of(shortFrame.begin(), shortFrame.end(), [](auto b) { return b == 7; }));
}

TEST(TextRendering, UnknownFamilyFallsBackToSansSerif) {
    const cv::Mat named = TextMixer::renderText("Tern 42", "NoSuchFamilyAtAll", 20, 0xFFFF0000);
    const cv::Mat generic = TextMixer::renderText("Tern 42", "sans-serif", 20, 0xFFFF0000);
    ASSERT_FALSE(named.empty());
    ASSERT_EQ(named.size(), generic.size());
    EXPECT_EQ(cv::norm(named, generic, cv::NORM_INF), 0);
}

TEST(TextRendering, PictureHasStraightAlphaInTheTextColour) {
    const cv::Mat p = TextMixer::renderText("Straight", "DejaVu Sans", 24, 0xFFFF0000);
    ASSERT_FALSE(p.empty());
    int opaque = 0, partial = 0;
    for (int y = 0; y < p.rows; ++y)
        for (int x = 0; x < p.cols; ++x) {
            const cv::Vec4b px = p.at<cv::Vec4b>(y, x);
            if (px[3] == 0)
                continue;
            ASSERT_EQ(px, cv::Vec4b(0, 0, 255, px[3])) << x << "," << y;
            (px[3] == 255 ? opaque : partial)++;
        }
    EXPECT_GT(opaque, 0);
    EXPECT_GT(partial, 0);

    const cv::Mat half = TextMixer::renderText("Straight", "DejaVu Sans", 24, 0x80FF0000);
    double maxAlpha = 0;
    std::vector<cv::Mat> channels;
    cv::split(half, channels);
    cv::minMaxLoc(channels[3], nullptr, &maxAlpha);
    EXPECT_EQ(maxAlpha, 128);
}

TEST(TextRendering, SizeBoldAndWrapAtTheLayoutWidth) {
    const cv::Mat small = TextMixer::renderText("Caption", "DejaVu Sans", 12, 0xFF000000);
    const cv::Mat large = TextMixer::renderText("Caption", "DejaVu Sans", 36, 0xFF000000);
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(large.empty());
    EXPECT_GT(large.rows, 2 * small.rows);
    EXPECT_GT(large.cols, 2 * small.cols);

    std::string longText;
    for (int i = 0; i < 60; ++i)
        longText += "caption ";
    const cv::Mat wrapped = TextMixer::renderText(longText, "DejaVu Sans", 20, 0xFF000000);
    ASSERT_FALSE(wrapped.empty());
    EXPECT_LE(wrapped.cols, 1280);
    EXPECT_GT(wrapped.cols, 1000);
    const cv::Mat line = TextMixer::renderText("caption", "DejaVu Sans", 20, 0xFF000000);
    EXPECT_GE(wrapped.rows, 3 * line.rows);
    // Measuring stops at the 300-pixel layout height.
    EXPECT_LE(wrapped.rows, 300 + line.rows);

    const cv::Mat twoLines = TextMixer::renderText("one\ntwo", "DejaVu Sans", 20, 0xFF000000);
    EXPECT_GE(twoLines.rows, 2 * line.rows - 1);
}

TEST(TextRendering, SizesAboveTheLargestAreDrawnAtTheLargest) {
    const cv::Mat largest =
        TextMixer::renderText("T", "DejaVu Sans", TextMixer::MaxPoint, 0xFF000000);
    ASSERT_FALSE(largest.empty());
    // 2097152 points overflow the font engine's own units; they are drawn at the largest size.
    for (const int point : {TextMixer::MaxPoint + 1, 2097152, 2147483647}) {
        const cv::Mat p = TextMixer::renderText("T", "DejaVu Sans", point, 0xFF000000);
        EXPECT_EQ(p.size(), largest.size()) << point;
    }
}

TEST(TextRendering, EmptyTextOrNoSizeMeasuresToNothing) {
    EXPECT_TRUE(TextMixer::renderText("", "DejaVu Sans", 20, 0xFF000000).empty());
    EXPECT_TRUE(TextMixer::renderText("text", "DejaVu Sans", 0, 0xFF000000).empty());
    EXPECT_TRUE(TextMixer::renderText("text", "DejaVu Sans", -5, 0xFF000000).empty());
}

TEST(TextRendering, CaptionIsStoredBottomUpAndKeptWhenTheNextMeasuresToNothing) {
    TextMixer mixer(F, H);
    TextScrollInfo s = scrollInfo(2, 30);
    mixer.setTextScroll(&s);
    TextParamInfo info;
    info.clrText = 0xFFFFFFFF;
    info.szText = L"Tern";
    info.szFont = L"DejaVu Sans";
    info.point = 20;
    mixer.setTextParam(&info);
    const cv::Mat rendered = TextMixer::renderText("Tern", "DejaVu Sans", 20, 0xFFFFFFFF);
    ASSERT_EQ(mixer.textWidth(), rendered.cols);
    ASSERT_EQ(mixer.textHeight(), rendered.rows);

    std::vector<std::uint8_t> frame(F * H * 4);
    mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
    const int dx = (F - rendered.cols) / 2;
    auto alphaAt = [&](int row, int x) { return frame[(size_t(row) * F + dx + x) * 4 + 3]; };
    for (int r = 0; r < rendered.rows; ++r)
        for (int x = 0; x < rendered.cols; ++x) {
            const unsigned a = rendered.at<cv::Vec4b>(rendered.rows - 1 - r, x)[3];
            ASSERT_EQ(alphaAt(r, x), (a * a + ((a * a) >> 8) + 128) >> 8) << r << "," << x;
        }

    const std::vector<std::uint8_t> before = frame;
    for (const wchar_t* text : {L"", static_cast<const wchar_t*>(nullptr)}) {
        info.szText = text;
        mixer.setTextParam(&info);
        EXPECT_EQ(mixer.textWidth(), rendered.cols);
    }
    info.szText = L"Tern";
    info.point = 0;
    mixer.setTextParam(&info);
    EXPECT_EQ(mixer.textWidth(), rendered.cols);
    std::fill(frame.begin(), frame.end(), 0);
    mixer.process(reinterpret_cast<char*>(frame.data()), int(frame.size()));
    EXPECT_EQ(frame, before);
}

// The caption's ink sits in the middle of its picture with a clear row above and below: no
// descender (g, p, y) or accent is cut at any size.
TEST(TextRendering, CaptionInkIsWholeAndCentredInItsPicture) {
    for (const char* text : {"gpy", "Tern gpy", "Ágy", "TERN", "录像 gpy"})
        for (const int point : {12, 20, 40, 72}) {
            const cv::Mat p = TextMixer::renderText(text, "DejaVu Sans", point, 0xFFFFFFFF);
            ASSERT_FALSE(p.empty()) << text << " " << point;
            std::vector<cv::Mat> channels;
            cv::split(p, channels);
            int first = -1, last = -1;
            for (int y = 0; y < p.rows; ++y)
                if (cv::countNonZero(channels[3].row(y)) > 0) {
                    if (first < 0)
                        first = y;
                    last = y;
                }
            ASSERT_GE(first, 0) << text << " " << point;
            const int above = first, below = p.rows - 1 - last;
            EXPECT_GE(above, 1) << text << " at " << point << " pt is cut at the top";
            EXPECT_GE(below, 1) << text << " at " << point << " pt is cut at the bottom";
            EXPECT_LE(std::abs(above - below), 1) << text << " at " << point << " pt: " << above
                                                  << " rows above, " << below << " below";
        }
}
