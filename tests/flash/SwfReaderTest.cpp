// The SWF reader on files written at test time: header forms, shapes, the timeline, bitmaps, and
// every kind of damaged or hostile input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ProgressiveJpeg.h"
#include "SwfPlayer.h"
#include "SwfReader.h"
#include "SwfRenderer.h"
#include "SwfWriter.h"

namespace {

// Colours are red, green, blue, alpha.
constexpr SwfColor Red{255, 0, 0, 255};
constexpr SwfColor Blue{0, 0, 255, 255};

// The movie has a blue background and shape 1, a red rectangle placed at depth 1 with the identity
// matrix, in one frame. Coordinates are in twips, 20 to the pixel, as the 320 to 6400 stage check
// below shows.
SwfTagList oneRectangleMovie() {
    SwfTagList tags;
    tags.background(Blue);
    SwfShapeBuilder shape;
    const int red = shape.addFill(SwfFillSpec::solid(Red));
    shape.rectangle(200, 200, 2000, 1000, red);
    tags.shape(1, shape);
    tags.place({.depth = 1, .characterId = 1, .matrix = SwfMatrix{}});
    tags.showFrame();
    return tags;
}

// Gives the reader's result with the error text discarded. Tests that report the reason use
// SwfReader directly.
std::shared_ptr<const SwfMovie> readBytes(const std::vector<std::uint8_t>& bytes,
                                          SwfLimits limits = {}) {
    SwfReader reader(limits);
    return reader.read(bytes.data(), bytes.size());
}

struct HeaderCase {
    const char* name;
    SwfCompression compression;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class SwfHeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(SwfHeaderTest, StageRateFramesAndTagsComeThroughEveryForm) {
    SwfTagList tags = oneRectangleMovie();
    // The second showFrame makes the tags agree with the header's frame count of 2.
    tags.showFrame();
    const auto bytes = swfFile(320, 240, 12.5, 2, tags, GetParam().compression);
    // The signature byte gives the form: 'F' uncompressed, 'C' zlib, 'Z' LZMA.
    EXPECT_EQ(bytes[0], GetParam().compression == SwfCompression::None   ? 'F'
                        : GetParam().compression == SwfCompression::Zlib ? 'C'
                                                                         : 'Z');
    SwfReader reader;
    const auto movie = reader.read(bytes.data(), bytes.size());
    ASSERT_TRUE(movie) << reader.error();
    // A 320x240 pixel stage is 6400x4800 twips, since each pixel is 20 twips.
    EXPECT_EQ(movie->stage.width(), 6400);
    EXPECT_EQ(movie->stage.height(), 4800);
    EXPECT_DOUBLE_EQ(movie->frameRate, 12.5);
    EXPECT_EQ(movie->headerFrameCount, 2);
    EXPECT_EQ(movie->totalFrames(), 2);
    EXPECT_TRUE(movie->hasBackground);
    EXPECT_EQ(movie->background, Blue);
    ASSERT_EQ(movie->shapes.count(1), 1u);
    EXPECT_EQ(reader.damagedTags(), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, SwfHeaderTest,
                         testing::Values(HeaderCase{"uncompressed", SwfCompression::None},
                                         HeaderCase{"zlib", SwfCompression::Zlib},
                                         HeaderCase{"lzma", SwfCompression::Lzma}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SwfShapeTest, StylesOfEveryShapeVersionAreRead) {
    for (int version = 1; version <= 4; ++version) {
        SCOPED_TRACE(version);
        SwfShapeBuilder shape(version);
        const int solid = shape.addFill(SwfFillSpec::solid({10, 20, 30, 255}));
        SwfGradientSpec g;
        // Only version 4 gets gradient type 0x13 and a focal point of -0.5. Versions 1 to 3 use
        // 0x12, which is read back as Radial, with focal 0.
        g.type = version == 4 ? 0x13 : 0x12;
        g.spread = 1;
        g.focal = version == 4 ? -0.5 : 0;
        g.stops = {{0, {255, 0, 0, 255}}, {128, {0, 255, 0, 255}}, {255, {0, 0, 255, 255}}};
        const int gradient = shape.addFill(SwfFillSpec::gradientFill(g));
        const int line = shape.addLine({40, {1, 2, 3, 255}});
        // The first rectangle has both a fill and the line. The second has the gradient only, so
        // there are two fill paths and one line path.
        shape.rectangle(0, 0, 400, 400, solid, line);
        shape.rectangle(400, 0, 400, 400, gradient);
        SwfTagList tags;
        tags.shape(7, shape);
        tags.showFrame();
        SwfReader reader;
        const auto bytes = swfFile(100, 100, 10, 1, tags);
        const auto movie = reader.read(bytes.data(), bytes.size());
        ASSERT_TRUE(movie) << reader.error();
        ASSERT_EQ(movie->shapes.count(7), 1u);
        const SwfShape& s = *movie->shapes.at(7);
        ASSERT_EQ(s.groups.size(), 1u);
        const SwfShapeGroup& group = s.groups[0];
        ASSERT_EQ(group.fills.size(), 2u);
        EXPECT_EQ(group.fills[0].color, (SwfColor{10, 20, 30, 255}));
        EXPECT_EQ(group.fills[1].type,
                  version == 4 ? SwfFillStyle::Type::Focal : SwfFillStyle::Type::Radial);
        EXPECT_EQ(group.fills[1].stops.size(), 3u);
        EXPECT_EQ(group.fills[1].spread, 1);
        EXPECT_DOUBLE_EQ(group.fills[1].focal, version == 4 ? -0.5 : 0.0);
        ASSERT_EQ(group.lines.size(), 1u);
        EXPECT_EQ(group.lines[0].width, 40);
        // Each rectangle chains into one closed contour of four edges.
        ASSERT_EQ(group.fillPaths.size(), 2u);
        // fillPaths pairs each fill index with its contours.
        for (const auto& [index, contours] : group.fillPaths) {
            ASSERT_EQ(contours.size(), 1u) << index;
            ASSERT_EQ(contours[0].size(), 4u);
            EXPECT_EQ(contours[0].back().x1, contours[0].front().x0);
            EXPECT_EQ(contours[0].back().y1, contours[0].front().y0);
        }
        ASSERT_EQ(group.linePaths.size(), 1u);
        EXPECT_EQ(group.linePaths[0].second.size(), 1u);
    }
}

// Two fills that share an edge: the edge carries the left square as fill style 1 and the right
// one as fill style 0. Reversing fill-0 edges gives each fill its own closed outline.
TEST(SwfShapeTest, SharedEdgesCloseBothFills) {
    SwfShapeBuilder shape;
    const int left = shape.addFill(SwfFillSpec::solid(Red));
    const int right = shape.addFill(SwfFillSpec::solid(Blue));
    // The arguments are fill style 0, fill style 1 and line style. The left square is traced
    // clockwise from (0, 0) with the left fill as style 1.
    shape.styles(0, left, 0).moveTo(0, 0).lineTo(100, 0);
    shape.styles(right, left, 0).lineTo(100, 100);  // the shared edge, going down
    shape.styles(0, left, 0).lineTo(0, 100).lineTo(0, 0);
    // The right region runs (100,0), curves up through control (150,-50) to (200,0), then goes to
    // (200,100) and (100,100). Its closing side (100,100)→(100,0) exists only as the reversed
    // shared edge.
    shape.styles(0, right, 0).moveTo(100, 0).curveTo(150, -50, 200, 0);
    shape.lineTo(200, 100).lineTo(100, 100);
    SwfTagList tags;
    tags.shape(3, shape);
    tags.showFrame();
    const auto movie = readBytes(swfFile(50, 50, 10, 1, tags));
    ASSERT_TRUE(movie);
    const SwfShapeGroup& group = movie->shapes.at(3)->groups.at(0);
    ASSERT_EQ(group.fillPaths.size(), 2u);
    for (const auto& [index, contours] : group.fillPaths) {
        SCOPED_TRACE(index);
        std::size_t closed = 0;
        for (const SwfContour& c : contours)
            closed += c.back().x1 == c.front().x0 && c.back().y1 == c.front().y0;
        EXPECT_EQ(closed, contours.size());
    }
}

TEST(SwfTimelineTest, PlacementsMovesRemovalsStopsAndSprites) {
    SwfTagList sprite;
    sprite.place({.depth = 1, .characterId = 1, .matrix = SwfMatrix{}});
    sprite.showFrame();
    sprite.place({.depth = 1, .move = true, .matrix = SwfMatrix{.tx = 100}});
    sprite.showFrame();

    SwfTagList tags = oneRectangleMovie();  // frame 1: shape at depth 1
    // Sprite 2 has two frames: the first places shape 1 at depth 1, the second moves it to tx 100.
    // Root frame 2 places the sprite at depth 2 and moves the rectangle to (20, 20). Frame 3
    // removes depth 1 and stops.
    tags.sprite(2, sprite, 2);
    tags.place({.depth = 2, .characterId = 2, .matrix = SwfMatrix{.tx = 40}}, 3);
    tags.place({.depth = 1, .move = true, .matrix = SwfMatrix{.tx = 20, .ty = 20}});
    tags.showFrame();  // frame 2
    tags.remove(1);
    tags.stopAction();
    tags.showFrame();  // frame 3
    tags.showFrame();  // frame 4, never reached
    const auto movie = readBytes(swfFile(100, 100, 10, 4, tags));
    ASSERT_TRUE(movie);
    ASSERT_EQ(movie->totalFrames(), 4);
    ASSERT_EQ(movie->sprites.count(2), 1u);
    EXPECT_EQ(movie->sprites.at(2)->timeline.frames.size(), 2u);
    // frames is zero-based, so index 2 is the third frame, the one holding the stop.
    EXPECT_TRUE(movie->root.frames[2].stop);

    SwfPlayer player(movie);
    EXPECT_EQ(player.currentFrame(), 0);
    ASSERT_EQ(player.root().displayList().size(), 1u);
    player.advance();
    EXPECT_EQ(player.currentFrame(), 1);
    const auto& list = player.root().displayList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.at(1).matrix.tx, 20);
    ASSERT_TRUE(list.at(2).sprite);
    // A sprite that has just been placed starts at its own first frame.
    EXPECT_EQ(list.at(2).sprite->currentFrame(), 0);
    player.advance();
    EXPECT_EQ(player.currentFrame(), 2);
    EXPECT_TRUE(player.isStopped());
    EXPECT_EQ(player.root().displayList().count(1), 0u);
    // The root holds at its stop; the sprite on it keeps playing and loops.
    const SwfTimelineState& spriteState = *player.root().displayList().at(2).sprite;
    // The sprite advanced once along with the root, so its second frame applies, with tx 100.
    EXPECT_EQ(spriteState.currentFrame(), 1);
    EXPECT_EQ(spriteState.displayList().at(1).matrix.tx, 100);
    player.advance();
    EXPECT_EQ(player.currentFrame(), 2);
    // The root stays at 2, while the two-frame sprite wraps from frame 1 back to 0.
    EXPECT_EQ(spriteState.currentFrame(), 0);
}

TEST(SwfTimelineTest, MovieLoopsToItsFirstFrame) {
    SwfTagList tags = oneRectangleMovie();
    tags.remove(1);
    tags.showFrame();
    SwfPlayer player(readBytes(swfFile(100, 100, 10, 2, tags)));
    // Frame 0 shows the rectangle and frame 1 removes it. The ticks read frames 0, 1, 0, 1, 0 with
    // display lists of 1, 0, 1, 0 and 1 entries, so looping rebuilds the first frame's list.
    for (int tick = 0; tick < 5; ++tick) {
        EXPECT_EQ(player.currentFrame(), tick % 2);
        EXPECT_EQ(player.root().displayList().size(), tick % 2 == 0 ? 1u : 0u);
        player.advance();
    }
}

// Every kind of damage fails the file with a reason, and nothing more.
struct BadCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    SwfLimits limits;
};

std::vector<std::uint8_t> withLength(std::vector<std::uint8_t> file, std::uint32_t length) {
    // Copies the value, in host byte order, over bytes 4 to 7, the header's file length.
    std::memcpy(file.data() + 4, &length, 4);
    return file;
}

std::vector<BadCase> badCases() {
    const auto good = swfFile(100, 100, 10, 1, oneRectangleMovie());
    const auto zlib = swfFile(100, 100, 10, 1, oneRectangleMovie(), SwfCompression::Zlib);
    const auto lzma = swfFile(100, 100, 10, 1, oneRectangleMovie(), SwfCompression::Lzma);
    std::vector<BadCase> cases;
    cases.push_back({"empty", {}, {}});
    cases.push_back({"header only", {'F', 'W', 'S', 10}, {}});
    cases.push_back({"not a movie", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}, {}});
    cases.push_back({"cut inside the first frame",
                     std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2),
                     {}});
    auto badZlib = zlib;
    // Bytes 8 and 9 begin the zlib stream header and stay intact, so the damage falls on the
    // compressed data itself.
    for (std::size_t i = 10; i < badZlib.size(); ++i)
        badZlib[i] ^= 0x5A;
    cases.push_back({"damaged zlib stream", badZlib, {}});
    auto badLzma = lzma;
    badLzma[12] = 0xFF;  // properties byte past every valid value
    cases.push_back({"bad lzma properties", badLzma, {}});
    auto noisyLzma = lzma;
    // In the LZMA form, bytes 8 to 11 hold the compressed length and bytes 12 to 16 the
    // properties. From byte 17 on, the stream is replaced with a pattern.
    for (std::size_t i = 17; i < noisyLzma.size(); ++i)
        noisyLzma[i] = std::uint8_t(i * 37);
    cases.push_back({"damaged lzma stream", noisyLzma, {}});
    // A tag that claims more bytes than the file holds, before any frame.
    SwfTagList longTag;
    longTag.tag(2, std::vector<std::uint8_t>(100, 0));
    auto pastEnd = swfFile(100, 100, 10, 1, longTag);
    // Cuts 60 of the tag's 100 bytes, then sets the header length to the cut size, so only the tag
    // overruns.
    pastEnd.resize(pastEnd.size() - 60);
    cases.push_back({"tag past the end", withLength(pastEnd, std::uint32_t(pastEnd.size())), {}});
    SwfTagList none;
    cases.push_back({"zero stage", swfFile(0, 100, 10, 1, none), {}});
    cases.push_back({"huge stage", swfFile(50000, 100, 10, 1, none), {}});
    // The header claims 65535 frames, but the tag list has no showFrame.
    cases.push_back({"no frame at all", swfFile(100, 100, 10, 65535, none), {}});
    // A claimed length near 4 GiB, far beyond the default budget.
    cases.push_back({"length beyond the budget", withLength(zlib, 0xFFFFFFF0u), {}});
    // 4 is below the 8-byte header it belongs to.
    cases.push_back({"length below the header", withLength(good, 4), {}});
    // A small file that inflates far past its budget.
    SwfTagList padding = oneRectangleMovie();
    // 4 MiB of zeros compresses into a small file but inflates to four times the 1 MiB budget set
    // below.
    padding.tag(777, std::vector<std::uint8_t>(4u << 20, 0));
    SwfLimits small;
    small.maxMovieBytes = 1u << 20;
    cases.push_back(
        {"decompression bomb", swfFile(100, 100, 10, 1, padding, SwfCompression::Zlib), small});
    SwfLimits fewTags;
    // The good movie has at least four tags (background, shape, placement, frame), so a budget of
    // 3 is exceeded.
    fewTags.maxTags = 3;
    cases.push_back({"tag budget", good, fewTags});
    return cases;
}

TEST(SwfBadInputTest, EveryDamagedFileFailsCleanly) {
    for (const BadCase& c : badCases()) {
        SCOPED_TRACE(c.name);
        SwfReader reader(c.limits);
        // Each case must give no movie and a non-empty reason.
        EXPECT_EQ(reader.read(c.bytes.data(), c.bytes.size()), nullptr);
        EXPECT_FALSE(reader.error().empty());
    }
}

// Damage inside one tag drops that tag; the rest of the movie plays.
TEST(SwfBadInputTest, DamagedTagsAreSkipped) {
    SwfTagList tags = oneRectangleMovie();
    SwfShapeBuilder outOfRange;
    outOfRange.addFill(SwfFillSpec::solid(Red));
    // forceFill1(2) names a second fill, while only one was added.
    outOfRange.forceFill1(2).moveTo(0, 0).lineTo(100, 0).lineTo(0, 100);
    tags.shape(10, outOfRange);
    SwfShapeBuilder badLine;
    // The edge uses line style 1, and no line style was added.
    badLine.styles(-1, -1, 1).moveTo(0, 0).lineTo(10, 10);
    tags.shape(11, badLine);
    // 60000x60000 pixels, with no data given.
    tags.lossless(12, 60000, 60000, {}, true);  // far past any bitmap budget
    // A 4x4 bitmap needs 16 pixels; only 3 are given.
    tags.lossless(13, 4, 4, std::vector<std::uint32_t>(3, 0xFF00FF00u), true);  // data too short
    tags.jpeg2(14, {0xFF, 0xD8, 0xFF, 0xD9});                                   // no picture
    // Another image format, with bytes that look like a JPEG frame header inside: refused.
    tags.jpeg2(15, {'#', '?', 'R', 'A', 'D', 'I', 'A', 'N',  'C', 'E', '\n', 0xFF, 0xC0, 0,    17,
                    8,   0,   16,  0,   16,  3,   1,   0x22, 0,   2,   0x11, 1,    3,    0x11, 1});
    tags.tag(2, {0x01});          // cut short
    tags.tag(200, {1, 2, 3, 4});  // unknown tag: skipped by its length, not damage
    tags.showFrame();
    SwfReader reader;
    const auto bytes = swfFile(100, 100, 10, 2, tags);
    const auto movie = reader.read(bytes.data(), bytes.size());
    ASSERT_TRUE(movie) << reader.error();
    // Tags 10 to 15 and the cut-short tag 2 make 7. The unknown tag 200 is not counted, and only
    // shape 1 survives.
    EXPECT_EQ(reader.damagedTags(), 7);
    EXPECT_EQ(movie->shapes.size(), 1u);
    EXPECT_TRUE(movie->bitmaps.empty());
    EXPECT_EQ(movie->totalFrames(), 2);
}

// A picture whose last scan repeats thousands of times would hold the player for seconds: it
// is refused from its scan count, and an ordinary progressive picture beside it is kept.
TEST(SwfBadInputTest, AJpegOfEndlessScansIsSkipped) {
    SwfTagList tags = oneRectangleMovie();
    tags.jpeg2(20, progressiveJpeg(512, 512, 3000));
    tags.jpeg2(21, progressiveJpeg(64, 48));
    tags.showFrame();
    SwfReader reader;
    const auto bytes = swfFile(100, 100, 10, 1, tags);
    const auto movie = reader.read(bytes.data(), bytes.size());
    ASSERT_TRUE(movie) << reader.error();
    EXPECT_EQ(reader.damagedTags(), 1);
    ASSERT_EQ(movie->bitmaps.size(), 1u);
    // The bitmap kept is the 64x48 one.
    EXPECT_EQ(movie->bitmaps.begin()->second->width, 64);
}

TEST(SwfBadInputTest, EdgeBudgetDropsTheShapeThatExceedsIt) {
    SwfTagList tags = oneRectangleMovie();
    SwfLimits limits;
    // The rectangle's four edges exceed the budget of 3. Only that shape is dropped, and the movie
    // still reads.
    limits.maxEdges = 3;
    SwfReader reader(limits);
    const auto bytes = swfFile(100, 100, 10, 1, tags);
    const auto movie = reader.read(bytes.data(), bytes.size());
    ASSERT_TRUE(movie);
    EXPECT_EQ(reader.damagedTags(), 1);
    EXPECT_TRUE(movie->shapes.empty());
}

// The header's length is trusted no further than the data: a short claim reads less, a long one
// on an uncompressed file reads what is there.
TEST(SwfBadInputTest, LyingFileLengthsReadNoFurtherThanTheData) {
    auto good = swfFile(100, 100, 10, 1, oneRectangleMovie());
    SwfReader reader;
    // The claim is 100000 bytes past the data, yet the read succeeds. The 20-byte claim below cuts
    // into the tags, and the read fails.
    auto longer = withLength(good, std::uint32_t(good.size() + 100000));
    EXPECT_TRUE(reader.read(longer.data(), longer.size())) << reader.error();
    auto shorter = withLength(good, 20);
    EXPECT_FALSE(reader.read(shorter.data(), shorter.size()));
}

// A sprite that places itself, and sprites that multiply at every level, stay bounded.
TEST(SwfBadInputTest, SelfNestingSpritesStayBounded) {
    SwfTagList self;
    for (int depth = 1; depth <= 8; ++depth)
        self.place({.depth = depth, .characterId = 5, .matrix = SwfMatrix{.a = 0.9, .d = 0.9}});
    self.place({.depth = 9, .characterId = 1, .matrix = SwfMatrix{}});
    self.showFrame();
    SwfTagList tags = oneRectangleMovie();
    tags.sprite(5, self, 1);
    tags.place({.depth = 2, .characterId = 5, .matrix = SwfMatrix{}});
    tags.showFrame();
    const auto movie = readBytes(swfFile(100, 100, 10, 2, tags));
    ASSERT_TRUE(movie);
    SwfPlayer player(movie);
    // The buffer is 64x64 pixels at 4 bytes each. The check below reads byte 2 as red and byte 0
    // as blue.
    std::vector<std::uint8_t> pixels(64 * 64 * 4);
    for (int i = 0; i < 3; ++i) {
        SwfRenderer::render(player, {.width = 64, .height = 64}, pixels.data());
        player.advance();
    }
    // Something was drawn: the first rectangle's red over the blue background.
    bool red = false;
    // Only the third render's pixels remain to be checked.
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        red |= pixels[i + 2] > 200 && pixels[i] < 50;
    EXPECT_TRUE(red);
}

}  // namespace
