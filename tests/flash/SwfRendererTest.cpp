// Rendered frames against the same shapes drawn directly with Cairo, with the stage placement,
// gradient squares and bitmap matrices worked out here from the file format.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "SwfPlayer.h"
#include "SwfReader.h"
#include "SwfRenderer.h"
#include "SwfWriter.h"

namespace {

constexpr SwfColor Red{255, 0, 0, 255};
constexpr SwfColor Blue{0, 0, 255, 255};
constexpr SwfColor Green{0, 160, 0, 255};
constexpr SwfColor Yellow{255, 220, 0, 255};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;  // top-down unless said otherwise
    // The byte offset is (y * width + x) * 4, and the tests read byte 0 as blue and byte 2 as red.
    // Callers must keep x and y inside the picture.
    const std::uint8_t* at(int x, int y) const { return &bgra[(std::size_t(y) * width + x) * 4]; }
};

// If parsing fails, the reader's error text is attached to the failed expectation, but the empty
// result is still returned. Each caller therefore asserts on it before use.
std::shared_ptr<const SwfMovie> load(const std::vector<std::uint8_t>& bytes) {
    SwfReader reader;
    auto movie = reader.read(bytes.data(), bytes.size());
    EXPECT_TRUE(movie) << reader.error();
    return movie;
}

// The movie is advanced |ticks| times from a new player before one frame is drawn, so ticks = 1
// shows the second frame. The buffer is sized from the options at four bytes a pixel.
Picture render(const std::shared_ptr<const SwfMovie>& movie, SwfRenderOptions options,
               int ticks = 0) {
    SwfPlayer player(movie);
    for (int i = 0; i < ticks; ++i)
        player.advance();
    Picture p{options.width, options.height,
              std::vector<std::uint8_t>(std::size_t(options.width) * options.height * 4)};
    SwfRenderer::render(player, options, p.bgra.data());
    return p;
}

// The expected picture: a background, then |draw| in stage twips under the showAll placement,
// both computed here.
Picture expected(int width, int height, double stageW, double stageH, SwfColor background,
                 const std::function<void(cairo_t*)>& draw) {
    Picture p{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    // Cairo draws straight into the picture's bytes. Its stride of width * 4 matches Picture::at,
    // so both pictures compare byte for byte.
    cairo_surface_t* s = cairo_image_surface_create_for_data(p.bgra.data(), CAIRO_FORMAT_ARGB32,
                                                             width, height, width * 4);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, background.r / 255.0, background.g / 255.0, background.b / 255.0,
                          background.a / 255.0);
    cairo_paint(cr);
    // The stage is scaled by the smaller ratio and centred. A 320 x 240 stage in 640 x 480 gets
    // scale 2 and offsets of 0. Dividing the scale by 20 turns twips into stage pixels.
    const double scale = std::min(width / stageW, height / stageH);
    cairo_translate(cr, (width - stageW * scale) / 2, (height - stageH * scale) / 2);
    cairo_scale(cr, scale / 20, scale / 20);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return p;
}

// Share of pixels with a channel further than |tolerance| from the expected picture.
double differing(const Picture& a, const Picture& b, int tolerance) {
    EXPECT_EQ(a.bgra.size(), b.bgra.size());
    std::size_t off = 0;
    // Each pixel is counted at most once, because the break stops at the first channel out of
    // tolerance. The loop walks only a's size, so both pictures must be the same size.
    for (std::size_t i = 0; i < a.bgra.size(); i += 4)
        for (int c = 0; c < 4; ++c)
            if (std::abs(int(a.bgra[i + c]) - int(b.bgra[i + c])) > tolerance) {
                ++off;
                break;
            }
    // The result is a share of all pixels. On a 640 x 480 picture, 0.002 allows about 614
    // differing pixels.
    return double(off) / double(a.bgra.size() / 4);
}

void rgb(cairo_t* cr, SwfColor c) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

// A quadratic edge as Cairo's cubic, worked out here on its own.
void quadTo(cairo_t* cr, double cx, double cy, double x, double y) {
    // Turns a quadratic into a cubic: with start P0, control C and end P, the cubic controls are
    // (P0 + 2C) / 3 and (P + 2C) / 3. From (1000, 2400) with control (1000, 600), the first
    // control is (1000, 1200). A current point must exist.
    double x0, y0;
    cairo_get_current_point(cr, &x0, &y0);
    cairo_curve_to(cr, (x0 + 2 * cx) / 3, (y0 + 2 * cy) / 3, (x + 2 * cx) / 3, (y + 2 * cy) / 3, x,
                   y);
}

std::vector<SwfGradientStop> threeStops() {
    return {{0, Red}, {100, Yellow}, {255, Blue}};
}

// Cairo offsets run from 0 to 1, so each ratio is divided by 255 and 100 becomes about 0.392.
// Alpha is fixed at 1, which matches because every stop colour is opaque.
void addStops(cairo_pattern_t* p) {
    for (const SwfGradientStop& s : threeStops())
        cairo_pattern_add_color_stop_rgba(p, s.ratio / 255.0, s.color.r / 255.0, s.color.g / 255.0,
                                          s.color.b / 255.0, 1);
}

// One shape drawn by the movie and by hand.
struct ShapeCase {
    // The case name is printed and, with non-alphanumeric characters replaced, used as the test
    // name.
    const char* name;
    std::function<void(SwfShapeBuilder&)> build;
    // Draws the same picture in stage twips, placed by expected().
    std::function<void(cairo_t*)> draw;
};

std::vector<ShapeCase> shapeCases() {
    std::vector<ShapeCase> cases;
    cases.push_back({"solid",
                     [](SwfShapeBuilder& s) {
                         s.rectangle(400, 600, 4000, 2000, s.addFill(SwfFillSpec::solid(Red)));
                     },
                     [](cairo_t* cr) {
                         cairo_rectangle(cr, 400, 600, 4000, 2000);
                         rgb(cr, Red);
                         cairo_fill(cr);
                     }});
    cases.push_back({"linear gradient",
                     [](SwfShapeBuilder& s) {
                         SwfGradientSpec g;
                         g.stops = threeStops();
                         // The 32768-twip square onto the rectangle's width, centred on it.
                         g.matrix = {
                             .a = 4000.0 / 32768, .d = 2000.0 / 32768, .tx = 2400, .ty = 1600};
                         // The square spans -16384 to 16384. Times 4000/32768 that is -2000 to
                         // 2000, and adding tx 2400 gives 400 to 4400, the ends of the Cairo line.
                         // d and ty map the same square onto the 600 to 2600 height.
                         s.rectangle(400, 600, 4000, 2000, s.addFill(SwfFillSpec::gradientFill(g)));
                     },
                     [](cairo_t* cr) {
                         // The gradient varies only along x, so its y values do not matter.
                         cairo_pattern_t* p = cairo_pattern_create_linear(400, 0, 4400, 0);
                         addStops(p);
                         cairo_rectangle(cr, 400, 600, 4000, 2000);
                         cairo_set_source(cr, p);
                         cairo_fill(cr);
                         cairo_pattern_destroy(p);
                     }});
    cases.push_back(
        {"radial gradient, reflected",
         [](SwfShapeBuilder& s) {
             SwfGradientSpec g;
             g.type = 0x12;
             g.spread = 1;
             g.stops = threeStops();
             // Scale 800/16384 makes the gradient's 16384-unit radius 800 twips around (3000,
             // 2400). Spread 1 mirrors the colours every 800 twips, which the Cairo side copies
             // with CAIRO_EXTEND_REFLECT.
             g.matrix = {.a = 800.0 / 16384, .d = 800.0 / 16384, .tx = 3000, .ty = 2400};
             s.rectangle(200, 200, 6000, 4400, s.addFill(SwfFillSpec::gradientFill(g)));
         },
         [](cairo_t* cr) {
             cairo_pattern_t* p = cairo_pattern_create_radial(3000, 2400, 0, 3000, 2400, 800);
             addStops(p);
             cairo_pattern_set_extend(p, CAIRO_EXTEND_REFLECT);
             cairo_rectangle(cr, 200, 200, 6000, 4400);
             cairo_set_source(cr, p);
             cairo_fill(cr);
             cairo_pattern_destroy(p);
         }});
    cases.push_back(
        {"focal gradient",
         [](SwfShapeBuilder& s) {
             SwfGradientSpec g;
             g.type = 0x13;
             // Focal 0.5 moves the focal point half the radius along the gradient's x axis. With a
             // radius of 2000, the Cairo inner circle sits at 3200 + 1000 = 4200.
             g.focal = 0.5;
             g.stops = threeStops();
             g.matrix = {.a = 2000.0 / 16384, .d = 2000.0 / 16384, .tx = 3200, .ty = 2400};
             s.rectangle(200, 200, 6000, 4400, s.addFill(SwfFillSpec::gradientFill(g)));
         },
         [](cairo_t* cr) {
             cairo_pattern_t* p = cairo_pattern_create_radial(4200, 2400, 0, 3200, 2400, 2000);
             addStops(p);
             cairo_rectangle(cr, 200, 200, 6000, 4400);
             cairo_set_source(cr, p);
             cairo_fill(cr);
             cairo_pattern_destroy(p);
         }});
    cases.push_back({"curved edges with a line",
                     [](SwfShapeBuilder& s) {
                         // Indices are 1-based. styles(0, fill, line) clears fill0, so only the
                         // inside is filled, and the edges end at (1000, 2400), where they began.
                         const int fill = s.addFill(SwfFillSpec::solid(Green));
                         const int line = s.addLine({160, Blue});
                         s.styles(0, fill, line).moveTo(1000, 2400);
                         s.curveTo(1000, 600, 3200, 600).curveTo(5400, 600, 5400, 2400);
                         s.curveTo(5400, 4200, 3200, 4200).lineTo(1000, 2400);
                     },
                     [](cairo_t* cr) {
                         cairo_move_to(cr, 1000, 2400);
                         quadTo(cr, 1000, 600, 3200, 600);
                         quadTo(cr, 5400, 600, 5400, 2400);
                         quadTo(cr, 5400, 4200, 3200, 4200);
                         cairo_line_to(cr, 1000, 2400);
                         cairo_close_path(cr);
                         rgb(cr, Green);
                         // The fill keeps its path so the line can be stroked over it. The line is
                         // 160 twips, 8 stage pixels, with round caps and joins.
                         cairo_fill_preserve(cr);
                         rgb(cr, Blue);
                         cairo_set_line_width(cr, 160);
                         cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                         cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                         cairo_stroke(cr);
                     }});
    cases.push_back(
        {"hole by even-odd outline",
         [](SwfShapeBuilder& s) {
             const int fill = s.addFill(SwfFillSpec::solid(Red));
             s.rectangle(400, 400, 5000, 4000, fill);
             // The inner square sets fill0 to the fill and clears fill1 and the line. Its edges
             // bound the hole that the Cairo side cuts with the even-odd rule.
             s.styles(fill, 0, 0).moveTo(1400, 1400);
             s.lineTo(2400, 1400).lineTo(2400, 2400).lineTo(1400, 2400).lineTo(1400, 1400);
         },
         [](cairo_t* cr) {
             cairo_rectangle(cr, 400, 400, 5000, 4000);
             cairo_rectangle(cr, 1400, 1400, 1000, 1000);
             cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
             rgb(cr, Red);
             cairo_fill(cr);
         }});
    return cases;
}

// googletest finds this by argument lookup, so failing cases print their name instead of raw
// bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class SwfShapeRenderTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(SwfShapeRenderTest, MatchesTheSameShapeDrawnWithCairo) {
    // The focal gradient needs shape version 4, which the writer emits as tag 83. The other cases
    // use version 3, whose colours carry alpha.
    SwfShapeBuilder shape(GetParam().name == std::string("focal gradient") ? 4 : 3);
    GetParam().build(shape);
    SwfTagList tags;
    tags.background(Blue);
    tags.shape(1, shape);
    tags.place({.depth = 1, .characterId = 1, .matrix = SwfMatrix{}});
    tags.showFrame();
    const auto movie = load(swfFile(320, 240, 12, 1, tags));
    ASSERT_TRUE(movie);
    // Checking at stage size and at double size tests placement at scale 1 and scale 2. Up to 0.2%
    // of pixels may be off by more than 3 in a channel, which leaves room for anti-aliasing.
    for (const auto& [w, h] : {std::pair{320, 240}, std::pair{640, 480}}) {
        const Picture seen = render(movie, {.width = w, .height = h, .bottomUp = false});
        const Picture want = expected(w, h, 320, 240, Blue, GetParam().draw);
        EXPECT_LT(differing(seen, want, 3), 0.002) << w << "x" << h;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SwfShapeRenderTest, testing::ValuesIn(shapeCases()),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             // Test names may hold only letters, digits and underscores, so
                             // "radial gradient, reflected" becomes radial_gradient__reflected.
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

// A movie filling its whole stage red on blue, at 640 x 480: the red area is the stage scaled
// by the smaller ratio and centred; the bands keep the background.
struct StageCase {
    int width, height;
    int left, top, right, bottom;  // red pixels, inclusive, worked out by hand
};

TEST(SwfShowAllTest, StagesOfOtherAspectAreScaledWholeAndCentred) {
    // The offset is (640 - stage width * scale) / 2, and the same for height. The tall case gives
    // (640 - 120) / 2 = 260 on the left and 260 + 120 - 1 = 379 on the right.
    const StageCase cases[] = {
        {320, 240, 0, 0, 639, 479},     // same aspect, scale 2
        {400, 100, 0, 160, 639, 319},   // wide: scale 1.6, 160 high, bands above and below
        {100, 400, 260, 0, 379, 479},   // tall: scale 1.2, 120 wide, bands left and right
        {1280, 480, 0, 120, 639, 359},  // wider still: scale 0.5
    };
    for (const StageCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        SwfShapeBuilder shape;
        // The rectangle covers the whole stage, 20 twips to a pixel.
        shape.rectangle(0, 0, c.width * 20, c.height * 20, shape.addFill(SwfFillSpec::solid(Red)));
        SwfTagList tags;
        tags.background(Blue);
        tags.shape(1, shape);
        tags.place({.depth = 1, .characterId = 1, .matrix = SwfMatrix{}});
        tags.showFrame();
        const auto movie = load(swfFile(c.width, c.height, 12, 1, tags));
        ASSERT_TRUE(movie);
        const Picture p = render(movie, {.width = 640, .height = 480, .bottomUp = false});
        // Red means byte 2 is high and byte 0 is low; blue is the reverse.
        const auto isRed = [&](int x, int y) { return p.at(x, y)[2] > 250 && p.at(x, y)[0] < 5; };
        const auto isBlue = [&](int x, int y) { return p.at(x, y)[0] > 250 && p.at(x, y)[2] < 5; };
        EXPECT_TRUE(isRed(c.left, c.top));
        EXPECT_TRUE(isRed(c.right, c.bottom));
        EXPECT_TRUE(isRed((c.left + c.right) / 2, (c.top + c.bottom) / 2));
        // Band pixels are checked only where a band exists, one pixel past each red edge on the
        // centre row or column.
        if (c.left > 0) {
            EXPECT_TRUE(isBlue(c.left - 1, 240));
            EXPECT_TRUE(isBlue(c.right + 1, 240));
        }
        if (c.top > 0) {
            EXPECT_TRUE(isBlue(320, c.top - 1));
            EXPECT_TRUE(isBlue(320, c.bottom + 1));
        }
    }
}

// A red rectangle at alpha 128 covers x 0 to 1000 twips (pixels 0 to 49) over the full 120-pixel
// height of a 100 x 120 stage. Pixels to the right of it show only the background.
SwfTagList halfRedOverNothing() {
    SwfShapeBuilder shape;
    shape.rectangle(0, 0, 1000, 2400, shape.addFill(SwfFillSpec::solid({255, 0, 0, 128})));
    SwfTagList tags;
    tags.background(Blue);
    tags.shape(1, shape);
    tags.place({.depth = 1, .characterId = 1, .matrix = SwfMatrix{}});
    tags.showFrame();
    return tags;
}

TEST(SwfBackgroundTest, FileColourHostColourAndTransparentMode) {
    const auto movie = load(swfFile(100, 120, 12, 1, halfRedOverNothing()));
    ASSERT_TRUE(movie);
    const auto pixel = [](const Picture& p, int x, int y) {
        const std::uint8_t* c = p.at(x, y);
        return std::vector<int>{c[0], c[1], c[2], c[3]};
    };
    // Default options use the file's blue background, BGRA 255, 0, 0, 255. The rectangle spans
    // every row, so these checks hold in either row order.
    const Picture file = render(movie, {.width = 100, .height = 120});
    EXPECT_EQ(pixel(file, 80, 60), (std::vector<int>{255, 0, 0, 255}));
    const Picture host = render(movie, {.width = 100, .height = 120, .background = Green});
    EXPECT_EQ(pixel(host, 80, 60), (std::vector<int>{0, 160, 0, 255}));
    // Half red over blue blends; over nothing it stays half covered.
    const std::vector<int> over = pixel(file, 20, 60);
    // Red at alpha 128 over blue gives red of about 255 * 128/255 = 128 and blue of about 255 *
    // 127/255 = 127.
    EXPECT_NEAR(over[0], 127, 2);
    EXPECT_NEAR(over[2], 128, 2);
    // Transparent mode paints no background, so uncovered pixels stay all zero and covered ones
    // hold premultiplied colour: red 128 at alpha 128.
    Picture clear = render(movie, {.width = 100, .height = 120, .transparent = true});
    EXPECT_EQ(pixel(clear, 80, 60), (std::vector<int>{0, 0, 0, 0}));
    const std::vector<int> premultiplied = pixel(clear, 20, 60);
    EXPECT_NEAR(premultiplied[2], 128, 1);
    EXPECT_EQ(premultiplied[3], 128);
    // Converting to straight alpha brings red back to 255 and leaves alpha and the all-zero pixels
    // unchanged.
    swfUnpremultiply(clear.bgra.data(), clear.bgra.size() / 4);
    const std::vector<int> straight = pixel(clear, 20, 60);
    EXPECT_EQ(straight[2], 255);
    EXPECT_EQ(straight[3], 128);
    EXPECT_EQ(pixel(clear, 80, 60), (std::vector<int>{0, 0, 0, 0}));
}

TEST(SwfBackgroundTest, BottomUpRowsAreTheUprightPictureTurnedOver) {
    const auto movie = load(swfFile(100, 120, 12, 1, halfRedOverNothing()));
    // The bottom-up picture stores rows last to first, so row y of the upright picture equals row
    // 47 - y. Each row is compared as 64 * 4 bytes.
    const Picture upright = render(movie, {.width = 64, .height = 48, .bottomUp = false});
    const Picture stored = render(movie, {.width = 64, .height = 48, .bottomUp = true});
    for (int y = 0; y < 48; ++y)
        ASSERT_EQ(0, std::memcmp(upright.at(0, y), stored.at(0, 47 - y), 64 * 4)) << y;
}

// Depth order, colour transforms, clip layers, sprites and movement over two frames, each
// against a hand-drawn picture.
TEST(SwfDisplayListTest, DepthsTransformsClipsAndSpritesMatchCairo) {
    SwfTagList tags;
    tags.background(Blue);
    SwfShapeBuilder square;
    square.rectangle(0, 0, 2000, 2000, square.addFill(SwfFillSpec::solid(Red)));
    tags.shape(1, square);
    SwfShapeBuilder disc;
    // The disc is four quadratic edges through the midpoints of a 2000-twip square's sides, with
    // its corners as controls, centred on (1000, 1000).
    const int white = disc.addFill(SwfFillSpec::solid({255, 255, 255, 255}));
    disc.styles(0, white, 0).moveTo(1000, 0);
    disc.curveTo(2000, 0, 2000, 1000).curveTo(2000, 2000, 1000, 2000);
    disc.curveTo(0, 2000, 0, 1000).curveTo(0, 0, 1000, 0);
    tags.shape(2, disc);
    SwfTagList spriteTags;
    // Inside the sprite, the red square is halved to 1000 x 1000 twips.
    spriteTags.place({.depth = 1, .characterId = 1, .matrix = SwfMatrix{.a = 0.5, .d = 0.5}});
    spriteTags.showFrame();
    tags.sprite(3, spriteTags, 1);
    // Depth 1: a square tinted yellow; depth 2: the disc as a clip layer over depth 3; depth 3: a
    // square clipped to the disc; depth 4: the sprite; depth 5 below everything is never drawn
    // again after frame 1.
    tags.place({.depth = 1,
                .characterId = 1,
                .matrix = SwfMatrix{.tx = 200, .ty = 200},
                .colorMul = std::vector<int>{256, 256, 0, 256},
                .colorAdd = std::vector<int>{0, 220, 0, 0}});
    // clipDepth 3 makes the disc a mask for depth 3, and the disc itself is not painted. At (3000,
    // 200) its centre is (4000, 1200), where the Cairo clip is built.
    tags.place(
        {.depth = 2, .characterId = 2, .matrix = SwfMatrix{.tx = 3000, .ty = 200}, .clipDepth = 3});
    tags.place({.depth = 3, .characterId = 1, .matrix = SwfMatrix{.tx = 3500, .ty = 700}});
    tags.place({.depth = 4, .characterId = 3, .matrix = SwfMatrix{.tx = 1200, .ty = 1200}});
    tags.showFrame();
    // Setting move with no character id changes only depth 4's matrix in frame 2.
    tags.place({.depth = 4, .move = true, .matrix = SwfMatrix{.tx = 4000, .ty = 3000}});
    tags.showFrame();
    const auto movie = load(swfFile(320, 240, 12, 2, tags));
    ASSERT_TRUE(movie);

    // Builds the expected drawing for a given sprite position: the tinted square, then the square
    // clipped to the disc, then the sprite square on top.
    const auto draw = [](double spriteX, double spriteY) {
        return [=](cairo_t* cr) {
            cairo_rectangle(cr, 200, 200, 2000, 2000);
            rgb(cr, Yellow);
            cairo_fill(cr);
            cairo_save(cr);
            cairo_new_path(cr);
            cairo_move_to(cr, 4000, 200);
            quadTo(cr, 5000, 200, 5000, 1200);
            quadTo(cr, 5000, 2200, 4000, 2200);
            quadTo(cr, 3000, 2200, 3000, 1200);
            quadTo(cr, 3000, 200, 4000, 200);
            cairo_clip(cr);
            cairo_rectangle(cr, 3500, 700, 2000, 2000);
            rgb(cr, Red);
            cairo_fill(cr);
            cairo_restore(cr);
            cairo_rectangle(cr, spriteX, spriteY, 1000, 1000);
            rgb(cr, Red);
            cairo_fill(cr);
        };
    };
    const Picture first = render(movie, {.width = 320, .height = 240, .bottomUp = false});
    EXPECT_LT(differing(first, expected(320, 240, 320, 240, Blue, draw(1200, 1200)), 3), 0.003);
    // One tick shows the second frame, where the sprite sits at (4000, 3000).
    const Picture second = render(movie, {.width = 320, .height = 240, .bottomUp = false}, 1);
    EXPECT_LT(differing(second, expected(320, 240, 320, 240, Blue, draw(4000, 3000)), 3), 0.003);
    // The tint is exact: red 255 kept, green 0 + 220, blue 0.
    const std::uint8_t* tinted = first.at(50, 50);
    EXPECT_EQ(tinted[2], 255);
    EXPECT_EQ(tinted[1], 220);
    EXPECT_EQ(tinted[0], 0);
}

// A 4 x 4 checker of opaque and half-clear pixels, each bitmap pixel 10 x 10 screen pixels.
std::vector<std::uint32_t> checker() {
    // i / 4 is the row and i % 4 the column, so (i + row) is odd on alternate squares and
    // neighbouring rows start on opposite values. Values are straight ARGB.
    std::vector<std::uint32_t> px(16);
    for (int i = 0; i < 16; ++i)
        px[std::size_t(i)] = ((i + i / 4) % 2) ? 0xFF00A000u : 0x80FF0000u;
    return px;
}

TEST(SwfBitmapTest, LosslessFillsMatchTheBitmapDrawnWithCairo) {
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        SwfTagList tags;
        tags.background(Blue);
        // Bitmap id 5 is 4 x 4 pixels. Without alpha, the writer stores 0 for alpha and leaves
        // colours alone, and the expected side draws every square opaque.
        tags.lossless(5, 4, 4, checker(), alpha);
        SwfShapeBuilder shape;
        // Bitmap pixels to twips: 10 screen pixels a bitmap pixel, from (400, 400).
        const int fill =
            shape.addFill(SwfFillSpec::bitmap(5, {.a = 200, .d = 200, .tx = 400, .ty = 400}, 0x43));
        // 800 twips is four bitmap pixels of 200 each, so the shape shows the bitmap exactly once.
        shape.rectangle(400, 400, 800, 800, fill);
        tags.shape(1, shape);
        tags.place({.depth = 1, .characterId = 1, .matrix = SwfMatrix{}});
        tags.showFrame();
        const auto movie = load(swfFile(100, 100, 12, 1, tags));
        ASSERT_TRUE(movie);
        const Picture seen = render(movie, {.width = 100, .height = 100, .bottomUp = false});
        const Picture want = expected(100, 100, 100, 100, Blue, [&](cairo_t* cr) {
            const auto px = checker();
            for (int i = 0; i < 16; ++i) {
                const std::uint32_t p = px[std::size_t(i)];
                const double a = alpha ? (p >> 24) / 255.0 : 1.0;
                // Pixel i sits at column i % 4 and row i / 4, with squares 200 twips a side
                // starting at (400, 400).
                cairo_rectangle(cr, 400 + (i % 4) * 200, 400 + (i / 4) * 200, 200, 200);
                cairo_set_source_rgba(cr, (p >> 16 & 255) / 255.0, (p >> 8 & 255) / 255.0,
                                      (p & 255) / 255.0, a);
                cairo_fill(cr);
            }
        });
        EXPECT_LT(differing(seen, want, 3), 0.001);
    }
}

// Splits a JPEG file as DefineBits stores it: the quantisation and Huffman tables in the movie's
// JPEGTables tag, the rest in the bitmap's own tag, each between its own start and end markers.
void splitJpeg(const std::vector<std::uint8_t>& jpeg, std::vector<std::uint8_t>* tables,
               std::vector<std::uint8_t>* image) {
    *tables = {0xFF, 0xD8};
    *image = {0xFF, 0xD8};
    // Starts after the two-byte start marker. Each segment is a marker pair, then a big-endian
    // length that counts itself but not the marker, hence the 2 + length step. Lengths are used as
    // given, so the input must be a complete JPEG.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xDA) {  // the scan runs to the end
            image->insert(image->end(), jpeg.begin() + long(at), jpeg.end());
            break;
        }
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        auto* to = marker == 0xDB || marker == 0xC4 ? tables : image;
        to->insert(to->end(), jpeg.begin() + long(at), jpeg.begin() + long(at + 2 + length));
        at += 2 + length;
    }
    // Only the tables get an end marker added. The image keeps the original file's ending after
    // the scan.
    tables->insert(tables->end(), {0xFF, 0xD9});
}

TEST(SwfBitmapTest, JpegPicturesWithAndWithoutAnAlphaPlane) {
    cv::Mat picture(16, 16, CV_8UC3, cv::Scalar(0, 0, 255));      // red, as OpenCV stores BGR
    picture(cv::Rect(8, 0, 8, 16)).setTo(cv::Scalar(255, 0, 0));  // right half blue
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", picture, jpeg, {cv::IMWRITE_JPEG_QUALITY, 98}));
    // One alpha byte per pixel, row by row, for the 16 x 16 picture.
    std::vector<std::uint8_t> alpha(256, 255);
    for (int y = 8; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            alpha[std::size_t(y * 16 + x)] = 0;  // bottom half clear
    std::vector<std::uint8_t> tables, image;
    splitJpeg(jpeg, &tables, &image);
    ASSERT_GT(tables.size(), 100u);
    SwfTagList tags;
    // The same red and blue JPEG is stored three ways: whole with no alpha (id 5), whole with the
    // alpha plane (id 6), and split across JPEGTables and DefineBits (id 7).
    tags.jpeg2(5, jpeg);
    tags.jpeg3(6, jpeg, alpha);
    tags.tag(8, tables);  // JPEGTables
    // The bitmap id comes first, little-endian.
    image.insert(image.begin(), {7, 0});
    tags.tag(6, image);  // DefineBits, id 7
    // A PNG with its own alpha, as later movies store it in the same tag as a JPEG.
    cv::Mat withAlpha(16, 16, CV_8UC4, cv::Scalar(255, 0, 0, 255));
    withAlpha(cv::Rect(0, 8, 16, 8)).setTo(cv::Scalar(0, 0, 0, 0));
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(cv::imencode(".png", withAlpha, png));
    tags.jpeg2(8, png);
    for (const int id : {5, 6, 7, 8}) {
        SwfShapeBuilder shape;
        // Each shape is 320 twips (16 pixels) square, and matrix scale 20 maps one bitmap pixel to
        // one screen pixel. Shape ids 1 to 4 use bitmaps 5 to 8.
        shape.rectangle(0, 0, 320, 320,
                        shape.addFill(SwfFillSpec::bitmap(std::uint16_t(id), {.a = 20, .d = 20})));
        tags.shape(std::uint16_t(id - 4), shape);
    }
    // Each placement is 320 twips further right, so the four bitmaps fill 16-pixel columns across
    // the 64 x 16 stage.
    tags.place({.depth = 1, .characterId = 1, .matrix = SwfMatrix{}});
    tags.place({.depth = 2, .characterId = 2, .matrix = SwfMatrix{.tx = 320}});
    tags.place({.depth = 3, .characterId = 3, .matrix = SwfMatrix{.tx = 640}});
    tags.place({.depth = 4, .characterId = 4, .matrix = SwfMatrix{.tx = 960}});
    tags.showFrame();
    const auto movie = load(swfFile(64, 16, 12, 1, tags));
    ASSERT_TRUE(movie);
    ASSERT_EQ(movie->bitmaps.size(), 4u);
    const Picture p =
        render(movie, {.width = 64, .height = 16, .transparent = true, .bottomUp = false});
    // A tolerance of 12 per channel allows for JPEG loss at quality 98.
    const auto near = [&](int x, int y, std::vector<int> bgra) {
        const std::uint8_t* c = p.at(x, y);
        for (int i = 0; i < 4; ++i)
            if (std::abs(c[i] - bgra[std::size_t(i)]) > 12)
                return false;
        return true;
    };
    EXPECT_TRUE(near(3, 3, {0, 0, 255, 255}));
    EXPECT_TRUE(near(12, 12, {255, 0, 0, 255}));
    EXPECT_TRUE(near(16 + 3, 3, {0, 0, 255, 255}));
    EXPECT_TRUE(near(16 + 12, 3, {255, 0, 0, 255}));
    // Only the alpha-plane JPEG and the PNG are clear at the bottom; the DefineBits picture stays
    // opaque red at (35, 12).
    EXPECT_TRUE(near(16 + 3, 12, {0, 0, 0, 0}));
    EXPECT_TRUE(near(32 + 3, 12, {0, 0, 255, 255}));
    EXPECT_TRUE(near(32 + 12, 3, {255, 0, 0, 255}));
    EXPECT_TRUE(near(48 + 8, 3, {255, 0, 0, 255}));
    EXPECT_TRUE(near(48 + 8, 12, {0, 0, 0, 0}));
}

}  // namespace

namespace {

// One frame's work: a shape of 200,000 edges placed at 5000 depths would draw a thousand
// million edges; the frame draws placements until its bound of edges and leaves out the rest.
TEST(SwfWorkBoundTest, AShapeOfManyEdgesPlacedAtManyDepthsStaysWithinTheFrameBound) {
    SwfShapeBuilder jagged;
    const int fill = jagged.addFill(SwfFillSpec::solid(Red));
    // Only fill1 is set; -1 leaves fill0 and the line unchanged.
    jagged.styles(-1, fill, -1).moveTo(0, 0);
    constexpr int Edges = 200000;
    // x steps between 390 and 400 twips while y climbs one twip every 500 edges, reaching 399.
    // With the two closing lines the outline stays inside the 400-twip stage.
    for (int i = 1; i < Edges - 2; ++i)
        jagged.lineTo(std::int32_t(i % 2 == 0 ? 400 : 390), std::int32_t(i / 500));
    jagged.lineTo(0, 400).lineTo(0, 0);
    SwfTagList tags;
    tags.shape(1, jagged);
    constexpr int Placements = 5000;
    for (int depth = 1; depth <= Placements; ++depth)
        tags.place({.depth = depth, .characterId = 1, .matrix = SwfMatrix{}});
    tags.showFrame();
    // A 20 x 20 stage is 400 twips a side.
    const auto movie = load(swfFile(20, 20, 12, 1, tags));
    ASSERT_TRUE(movie);

    SwfPlayer player(movie);
    Picture p{20, 20, std::vector<std::uint8_t>(20 * 20 * 4)};
    SwfRenderStats stats;
    SwfRenderer::render(player, {.width = 20, .height = 20, .bottomUp = false}, p.bgra.data(),
                        &stats);
    // Placements are drawn until one more would pass the bound; every later one is left out.
    EXPECT_LE(stats.edgesDrawn, SwfRenderer::MaxEdgesPerFrame);
    // What is left of the budget is less than one placement's edges, so drawing stopped only when
    // the next whole shape would not fit.
    EXPECT_GT(stats.edgesDrawn, SwfRenderer::MaxEdgesPerFrame - std::size_t(Edges));
    EXPECT_EQ(stats.objectsDrawn, Placements);
    EXPECT_GT(stats.skipped, Placements - 30);
    // What was drawn shows: the shape covers the left of the stage.
    EXPECT_GT(p.at(2, 10)[2], 200);
}

// Clip layers nested 20,000 deep: each level would be a group over everything inside it.
TEST(SwfWorkBoundTest, ClipLayersNestedBeyondTheBoundAreLeftOut) {
    SwfShapeBuilder square;
    const int fill = square.addFill(SwfFillSpec::solid(Blue));
    square.rectangle(0, 0, 400, 400, fill);
    SwfTagList tags;
    tags.shape(1, square);
    constexpr int Layers = 20000;
    // Every layer's clip reaches depth 20001, so each layer's range holds every deeper layer plus
    // the final square, nesting 20,000 levels.
    for (int depth = 1; depth <= Layers; ++depth)
        tags.place(
            {.depth = depth, .characterId = 1, .matrix = SwfMatrix{}, .clipDepth = Layers + 1});
    tags.place({.depth = Layers + 1, .characterId = 1, .matrix = SwfMatrix{}});
    tags.showFrame();
    const auto movie = load(swfFile(20, 20, 12, 1, tags));
    ASSERT_TRUE(movie);

    SwfPlayer player(movie);
    Picture p{20, 20, std::vector<std::uint8_t>(20 * 20 * 4)};
    SwfRenderStats stats;
    SwfRenderer::render(player, {.width = 20, .height = 20, .bottomUp = false}, p.bgra.data(),
                        &stats);
    // One layer at the bound leaves its content (every deeper layer) out in one piece.
    EXPECT_EQ(stats.skipped, 1);
    // The layers up to the bound are the objects counted as drawn.
    EXPECT_EQ(stats.objectsDrawn, SwfRenderer::MaxClipNesting);
}

}  // namespace
