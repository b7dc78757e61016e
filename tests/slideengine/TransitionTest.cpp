/*
 * Tests the slide transition effects by checking the frames they draw against pictures whose
 * pixels can be told apart. Copying effects are checked pixel by pixel against coded pictures,
 * where every pixel records its source picture and position, so a mismatch reports where the wrong
 * pixel came from. Squeezing, turning and fading effects are checked at sample points or by byte
 * arithmetic. Stepped runs use uniform pictures, prepared through PicSource32 from files in a
 * temporary folder, and read them back with colour masks. A probe effect records its Draw calls to
 * check the protocol of setReversed, then Begin, then Step until it returns false.
 */
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "BlindEffect.h"
#include "ExtrusionEffect.h"
#include "FadeInOutEffect.h"
#include "HorzMoveEffect.h"
#include "MosaicEffect.h"
#include "PicSource32.h"
#include "RaindropEffect.h"
#include "RasterEffect.h"
#include "RotateEffect.h"
#include "ScanDownEffect.h"
#include "SlideTestSupport.h"
#include "TransitionRegistry.h"

namespace {

// Alpha tags that tell the two coded pictures apart; describe reports any other alpha as
// "neither", so the fill value 7 of an undrawn frame shows up that way.
constexpr int FirstTag = 100;
constexpr int SecondTag = 200;

// Every pixel names its picture (alpha) and its own storage position (blue: x low bits, green:
// x and y high bits, red: y low bits), so a frame tells where each of its pixels came from.
cv::Mat coded(int width, int height, int tag) {
    // x keeps its low 8 bits in blue and bits 8-9 in the low two bits of green; y keeps its low 8
    // bits in red and its higher bits in green from bit 2 up. For example, x=325, y=100 gives blue
    // 69, green 1, red 100. x must stay below 1024 to decode, and every size used here is far
    // below that.
    cv::Mat m(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            m.at<cv::Vec4b>(y, x) =
                cv::Vec4b(std::uint8_t(x), std::uint8_t((x >> 8) | ((y >> 8) << 2)),
                          std::uint8_t(y), std::uint8_t(tag));
    return m;
}

std::string describe(cv::Vec4b p) {
    // Inverts coded: blue 69 and green 1 give x = 69 | (1 << 8) = 325, and red 100 with green >> 2
    // = 0 gives y = 100.
    const int x = p[0] | ((p[1] & 3) << 8);
    const int y = p[2] | ((p[1] >> 2) << 8);
    const char* from = p[3] == FirstTag ? "first" : p[3] == SecondTag ? "second" : "neither";
    return std::string(from) + "(" + std::to_string(x) + "," + std::to_string(y) + ")";
}

// Counts the pixels where |frame| and |expected| differ and names the first of them.
::testing::AssertionResult sameFrame(const cv::Mat& frame, const cv::Mat& expected) {
    // Both frames must be CV_8UC4 and of the same size; the loop walks frame's size and reads
    // expected at the same coordinates.
    int differing = 0;
    std::string first;
    for (int y = 0; y < frame.rows; ++y) {
        for (int x = 0; x < frame.cols; ++x) {
            if (frame.at<cv::Vec4b>(y, x) == expected.at<cv::Vec4b>(y, x))
                continue;
            // The post-increment makes only the first differing pixel build the message, while
            // every difference is still counted.
            if (differing++ == 0)
                first = "at (" + std::to_string(x) + "," + std::to_string(y) + ") got " +
                        describe(frame.at<cv::Vec4b>(y, x)) + ", expected " +
                        describe(expected.at<cv::Vec4b>(y, x));
        }
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, first " << first;
}

// One place where the second picture must show: the rectangle from is expected at frame position
// to, with the same size.
struct Copy {
    cv::Rect from;  // of the second picture
    cv::Point to;   // in the frame
};

// x is the progress handed to Draw. Every pixel that no entry in copies covers must equal the
// first picture.
struct CopyCase {
    std::string name;
    std::function<std::unique_ptr<PicTransformEffect>()> make;
    int width, height;
    float x;
    std::vector<Copy> copies;
};

// Each slat is expected in place: its target is the top-left corner of its own source rectangle.
std::vector<Copy> slats(int count, std::function<cv::Rect(int)> rect) {
    std::vector<Copy> copies;
    for (int k = 0; k < count; ++k)
        copies.push_back({rect(k), rect(k).tl()});
    return copies;
}

std::vector<CopyCase> copyCases() {
    std::vector<CopyCase> cases = {
        {"ScanDown0",
         [] { return std::make_unique<ScanDownEffect>(0); },
         320,
         240,
         0.5f,
         {{{0, 120, 320, 120}, {0, 120}}}},
        {"ScanDown1",
         [] { return std::make_unique<ScanDownEffect>(1); },
         320,
         240,
         0.5f,
         {{{0, 0, 320, 60}, {0, 0}}, {{0, 180, 320, 60}, {0, 180}}}},
        {"HorzMove0",
         [] { return std::make_unique<HorzMoveEffect>(0); },
         320,
         240,
         0.5f,
         {{{160, 0, 160, 240}, {0, 0}}}},
        // Columns 0-79 show the second picture's 80-159, columns 240-319 its 160-239.
        {"HorzMove1",
         [] { return std::make_unique<HorzMoveEffect>(1); },
         320,
         240,
         0.5f,
         {{{80, 0, 80, 240}, {0, 0}}, {{160, 0, 80, 240}, {240, 0}}}},
        {"Blind1", [] { return std::make_unique<BlindEffect>(1); }, 320, 240, 0.5f,
         slats(10, [](int k) { return cv::Rect(32 * k, 0, 16, 240); })},
        {"Blind0", [] { return std::make_unique<BlindEffect>(0); }, 320, 240, 0.5f,
         slats(10, [](int k) { return cv::Rect(0, 24 * k, 320, 12); })},
        // 325 wide: slats of 32, the 5 rightmost columns keep the first picture.
        {"Blind1Wide325", [] { return std::make_unique<BlindEffect>(1); }, 325, 240, 0.75f,
         slats(10, [](int k) { return cv::Rect(32 * k, 0, 24, 240); })},
        {"Raindrop",
         [] { return std::make_unique<RaindropEffect>(); },
         320,
         240,
         0.5f,
         {{{0, 0, 320, 120}, {0, 0}}}},
    };
    // Sixteen strips each. Raster1 uses 20-wide columns: even columns show the second picture's
    // lower half in their upper half, and odd columns show its upper half in their lower half.
    // Raster0 uses 15-high rows: even rows take the second picture's right half into the left
    // half, and odd rows take its left half into the right half.
    CopyCase raster1{"Raster1", [] { return std::make_unique<RasterEffect>(1); }, 320, 240, 0.5f,
                     {}};
    CopyCase raster0{"Raster0", [] { return std::make_unique<RasterEffect>(0); }, 320, 240, 0.5f,
                     {}};
    for (int i = 0; i < 16; ++i) {
        if (i % 2 == 0) {
            raster1.copies.push_back({{20 * i, 120, 20, 120}, {20 * i, 0}});
            raster0.copies.push_back({{160, 15 * i, 160, 15}, {0, 15 * i}});
        } else {
            raster1.copies.push_back({{20 * i, 0, 20, 120}, {20 * i, 120}});
            raster0.copies.push_back({{0, 15 * i, 160, 15}, {160, 15 * i}});
        }
    }
    cases.push_back(raster1);
    cases.push_back(raster0);
    // Above the second picture's first 120 lines, its line 120 is stretched to the top.
    CopyCase& raindrop = cases[7];
    // Each of rows 120 to 239 of the frame is expected to repeat row 120 of the second picture.
    for (int y = 120; y < 240; ++y)
        raindrop.copies.push_back({{0, 120, 320, 1}, {0, y}});
    return cases;
}

class CopyingEffects : public testing::TestWithParam<CopyCase> {};

// The expected frame starts as the first picture, and each listed rectangle of the second is
// pasted over it.
TEST_P(CopyingEffects, DrawEveryRectangleFromItsPlace) {
    const CopyCase& c = GetParam();
    const cv::Mat first = coded(c.width, c.height, FirstTag);
    const cv::Mat second = coded(c.width, c.height, SecondTag);
    cv::Mat expected = first.clone();
    for (const Copy& copy : c.copies)
        second(copy.from).copyTo(expected(cv::Rect(copy.to, copy.from.size())));
    // The fill value 7 is neither tag, so any pixel Draw leaves untouched fails the comparison and
    // is reported as "neither".
    cv::Mat frame(c.height, c.width, CV_8UC4, cv::Scalar::all(7));
    c.make()->Draw(first, second, frame, c.x);
    EXPECT_TRUE(sameFrame(frame, expected));
}

// Each instance is named after its case, so case names must be unique and valid test names.
INSTANTIATE_TEST_SUITE_P(AtHalfWay, CopyingEffects, testing::ValuesIn(copyCases()),
                         [](const auto& info) { return info.param.name; });

// Quadrant colours by storage position, different for the two pictures.
const cv::Vec4b FirstQuadrants[2][2] = {{{10, 20, 30, 100}, {40, 50, 60, 100}},
                                        {{70, 80, 90, 100}, {110, 120, 130, 100}}};
// Arrays are indexed [xh][yh]: the first index picks the left or right half, the second the half
// in memory row order.
const cv::Vec4b SecondQuadrants[2][2] = {{{200, 0, 0, 200}, {0, 200, 0, 200}},
                                         {{0, 0, 200, 200}, {200, 200, 200, 200}}};

// For 320x240, each quadrant is a 160x120 block filled with one colour.
cv::Mat quadrantImage(int width, int height, const cv::Vec4b (&colours)[2][2]) {
    cv::Mat m(height, width, CV_8UC4);
    for (int xh = 0; xh < 2; ++xh)
        for (int yh = 0; yh < 2; ++yh)
            m(cv::Rect(xh * width / 2, yh * height / 2, width / 2, height / 2))
                .setTo(cv::Scalar(colours[xh][yh][0], colours[xh][yh][1], colours[xh][yh][2],
                                  colours[xh][yh][3]));
    return m;
}

// The whole picture squeezed into |rect|: its four quadrants upright inside it.
void expectSqueezed(const cv::Mat& frame, const cv::Rect& rect, const cv::Vec4b (&colours)[2][2],
                    const std::string& what) {
    for (int xh = 0; xh < 2; ++xh)
        for (int yh = 0; yh < 2; ++yh) {
            // Samples the centre of each quarter of rect. For {0, 60, 320, 180} the points are x
            // 80 or 240 and y 105 or 195.
            const int x = rect.x + rect.width / 4 + xh * rect.width / 2;
            const int y = rect.y + rect.height / 4 + yh * rect.height / 2;
            EXPECT_EQ(frame.at<cv::Vec4b>(y, x), colours[xh][yh])
                << what << " quadrant " << xh << yh;
        }
}

TEST(ExtrusionEffect, SqueezesBothPicturesIntoTheirRectangles) {
    const cv::Mat first = quadrantImage(320, 240, FirstQuadrants);
    const cv::Mat second = quadrantImage(320, 240, SecondQuadrants);
    // At progress 0.25 the second picture takes a quarter of the frame, 60 rows or 80 columns, on
    // the side the mode selects, and the first is squeezed into the rest.
    const struct {
        int mode;
        cv::Rect firstRect, secondRect;
    } cases[] = {
        {0, {0, 60, 320, 180}, {0, 0, 320, 60}},
        {1, {0, 0, 320, 180}, {0, 180, 320, 60}},
        {2, {80, 0, 240, 240}, {0, 0, 80, 240}},
        {3, {0, 0, 240, 240}, {240, 0, 80, 240}},
    };
    for (const auto& c : cases) {
        cv::Mat frame(240, 320, CV_8UC4, cv::Scalar::all(7));
        ExtrusionEffect(c.mode).Draw(first, second, frame, 0.25f);
        const std::string mode = "mode " + std::to_string(c.mode);
        expectSqueezed(frame, c.firstRect, FirstQuadrants, mode + " first");
        expectSqueezed(frame, c.secondRect, SecondQuadrants, mode + " second");
        // reshape(1) compares single bytes. No quadrant colour contains the byte 7, so any 7 left
        // over marks a byte that was never drawn.
        EXPECT_EQ(cv::countNonZero(frame.reshape(1) == 7), 0) << mode << ": nothing left undrawn";
    }
}

TEST(RotateEffect, AtHalfWayShowsTheSecondPictureHalfSizeUpsideDown) {
    const cv::Mat first(240, 320, CV_8UC4, cv::Scalar(10, 20, 30, FirstTag));
    const cv::Mat second = quadrantImage(320, 240, SecondQuadrants);
    cv::Mat frame(240, 320, CV_8UC4);
    RotateEffect().Draw(first, second, frame, 0.5f);
    // Turned by 180 degrees and centred on (80, 60, 160, 120): each quadrant lands opposite.
    EXPECT_EQ(frame.at<cv::Vec4b>(90, 120), SecondQuadrants[1][1]);
    EXPECT_EQ(frame.at<cv::Vec4b>(90, 200), SecondQuadrants[0][1]);
    EXPECT_EQ(frame.at<cv::Vec4b>(150, 120), SecondQuadrants[1][0]);
    EXPECT_EQ(frame.at<cv::Vec4b>(150, 200), SecondQuadrants[0][0]);
    // The turned picture covers x 80 to 239 and y 60 to 179. These points lie left, right, above
    // and below it, plus one just outside its top-left corner and one just past its bottom-right
    // corner.
    const cv::Vec4b background(10, 20, 30, FirstTag);
    for (const cv::Point p : {cv::Point(40, 120), cv::Point(279, 120), cv::Point(160, 30),
                              cv::Point(160, 209), cv::Point(79, 59), cv::Point(240, 180)})
        EXPECT_EQ(frame.at<cv::Vec4b>(p), background) << p;
    // The inner rectangle leaves a two-pixel margin on each edge unchecked. The second picture's
    // bytes are only 0 or 200, so any byte equal to FirstTag means the first picture shows
    // through.
    EXPECT_EQ(cv::countNonZero(frame(cv::Rect(82, 62, 156, 116)).reshape(1) == FirstTag), 0)
        << "the turned picture covers its rectangle";
}

TEST(FadeInOutEffect, WeighsEveryByteIncludingTheFourth) {
    const cv::Mat first(24, 32, CV_8UC4, cv::Scalar(10, 20, 30, 40));
    const cv::Mat second(24, 32, CV_8UC4, cv::Scalar(210, 120, 50, 240));
    cv::Mat frame(24, 32, CV_8UC4);
    FadeInOutEffect().Draw(first, second, frame, 0.25f);
    // 0.25 x second + 0.75 x first, byte by byte.
    const cv::Mat expected(24, 32, CV_8UC4, cv::Scalar(60, 45, 35, 90));
    EXPECT_EQ(cv::norm(frame, expected, cv::NORM_INF), 0.0);
}

// Two uniform pictures of a given size, prepared from files as the engine prepares them.
class PicturePair {
public:
    // Only the first three bytes are written to the file; the tests match prepared pixels against
    // these values, fourth byte 255 included.
    static inline const cv::Vec4b OutgoingColour{20, 40, 60, 255};
    static inline const cv::Vec4b IncomingColour{220, 180, 140, 255};

    // folder_ is declared before the two pictures, so it is constructed before this body uses it
    // and destroyed after them.
    PicturePair(int width, int height) {
        outgoing_ = make("outgoing.png", width, height, OutgoingColour);
        incoming_ = make("incoming.png", width, height, IncomingColour);
    }
    PicSource32* outgoing() { return outgoing_.get(); }
    PicSource32* incoming() { return incoming_.get(); }

private:
    // Writes a three-channel PNG of the colour and widens the path one char at a time for
    // PicSource32. It throws when the picture is not prepared, so no test runs on an absent
    // picture.
    std::unique_ptr<PicSource32> make(const std::string& name, int width, int height, cv::Vec4b c) {
        const auto path = folder_.file(name);
        cv::imwrite(path.string(), cv::Mat(height, width, CV_8UC3, cv::Scalar(c[0], c[1], c[2])));
        const std::string narrow = path.string();
        auto picture = std::make_unique<PicSource32>(std::wstring(narrow.begin(), narrow.end()),
                                                     width, height, false);
        if (!picture->isPrepared())
            throw std::runtime_error("cannot prepare " + name);
        return picture;
    }

    TempDir folder_;
    std::unique_ptr<PicSource32> outgoing_;
    std::unique_ptr<PicSource32> incoming_;
};

// With equal lower and upper bounds, inRange gives a single-channel mask that is 255 only where
// all four bytes match the colour exactly, and 0 elsewhere.
cv::Mat maskOf(const cv::Mat& frame, cv::Vec4b colour) {
    cv::Mat mask;
    cv::inRange(frame, cv::Scalar(colour[0], colour[1], colour[2], colour[3]),
                cv::Scalar(colour[0], colour[1], colour[2], colour[3]), mask);
    return mask;
}

// Draws nothing. It records the data pointers of the two pictures it is given, to show which
// prepared image came first, and the progress of each call.
class ProbeEffect final : public PicTransformEffect {
public:
    struct Call {
        const std::uint8_t* first;
        const std::uint8_t* second;
        float x;
    };
    void Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat&, float x) override {
        calls.push_back({first.data, second.data, x});
    }
    std::vector<Call> calls;
};

// With frame rate 30 and 1000 ms, Begin sets 34 steps. Step draws for k = 1 to 33 with x = k/34,
// so neither 0 nor 1 is ever drawn. Reversing swaps the pictures and uses 1 − x, and a Step after
// the end keeps returning false.
TEST(PicTransformEffect, StepsThirtyThreeFramesThenEnds) {
    PicturePair pair(40, 40);
    cv::Mat frame(40, 40, CV_8UC4);
    for (const bool reversed : {false, true}) {
        ProbeEffect effect;
        effect.setReversed(reversed);
        effect.Begin(pair.outgoing(), pair.incoming(), 30, 1000);
        EXPECT_EQ(effect.stepCount(), 34);
        int steps = 0;
        while (effect.Step(frame))
            ++steps;
        EXPECT_EQ(steps, 33);
        EXPECT_FALSE(effect.Step(frame));
        ASSERT_EQ(effect.calls.size(), 33u);
        const std::uint8_t* out = pair.outgoing()->preparedImage().data;
        const std::uint8_t* in = pair.incoming()->preparedImage().data;
        for (int k = 1; k <= 33; ++k) {
            const auto& call = effect.calls[std::size_t(k - 1)];
            const float x = float(k) / 34.0f;
            EXPECT_FLOAT_EQ(call.x, reversed ? 1.0f - x : x) << k;
            EXPECT_EQ(call.first, reversed ? in : out) << k;
            EXPECT_EQ(call.second, reversed ? out : in) << k;
        }
    }
}

TEST(PicTransformEffect, EndsAtOnceWithoutBothPictures) {
    PicturePair pair(40, 40);
    // Its file does not exist, so it stands for a picture that is not prepared.
    PicSource32 missing(L"/nonexistent/slideengine-missing.png", 40, 40, true);
    cv::Mat frame(40, 40, CV_8UC4);
    // The cases are a null outgoing picture, a null incoming picture, and an unprepared outgoing
    // picture. In each, the first Step ends the run without calling Draw.
    const std::pair<PicSource32*, PicSource32*> cases[] = {
        {nullptr, pair.incoming()}, {pair.outgoing(), nullptr}, {&missing, pair.incoming()}};
    for (const auto& [out, in] : cases) {
        ProbeEffect effect;
        effect.Begin(out, in, 30, 1000);
        EXPECT_FALSE(effect.Step(frame));
        EXPECT_TRUE(effect.calls.empty());
    }
}

// The registry holds factories; each must build the effect type at its position.
TEST(TransitionRegistry, HoldsTheNineEffectsInOrder) {
    const std::vector<std::type_index> expected = {
        typeid(ScanDownEffect),  typeid(HorzMoveEffect), typeid(BlindEffect),
        typeid(RasterEffect),    typeid(MosaicEffect),   typeid(FadeInOutEffect),
        typeid(ExtrusionEffect), typeid(RotateEffect),   typeid(RaindropEffect)};
    // registry[i]() calls the i-th factory, and the test asserts the result is non-null.
    const auto registry = transitionRegistry();
    ASSERT_EQ(registry.size(), expected.size());
    for (std::size_t i = 0; i < registry.size(); ++i) {
        const auto effect = registry[i]();
        ASSERT_TRUE(effect);
        EXPECT_EQ(std::type_index(typeid(*effect)), expected[i]) << i;
    }
}

TEST(TransitionRegistry, ChoosesAmongAllNineWithModesInRangeAndRaindropNeverReversed) {
    PicturePair pair(40, 40);
    std::set<std::type_index> seen;
    std::set<bool> reversals;
    // The test relies on 400 random choices being enough to meet all nine types and both
    // directions.
    for (int i = 0; i < 400; ++i) {
        const auto effect = CreateTransition(pair.outgoing(), pair.incoming(), 30);
        ASSERT_TRUE(effect);
        EXPECT_EQ(effect->outgoing(), pair.outgoing());
        EXPECT_EQ(effect->incoming(), pair.incoming());
        EXPECT_EQ(effect->stepCount(), 34);
        seen.insert(typeid(*effect));
        // Raindrop is kept out of reversals, so both true and false must come from the other
        // effects.
        if (auto* raindrop = dynamic_cast<RaindropEffect*>(effect.get())) {
            EXPECT_FALSE(raindrop->reversed());
        } else {
            reversals.insert(effect->reversed());
        }
        if (auto* e = dynamic_cast<ExtrusionEffect*>(effect.get())) {
            EXPECT_TRUE(e->mode() >= 0 && e->mode() < 4);
        }
        if (auto* e = dynamic_cast<ScanDownEffect*>(effect.get())) {
            EXPECT_TRUE(e->mode() == 0 || e->mode() == 1);
        }
        if (auto* e = dynamic_cast<BlindEffect*>(effect.get())) {
            EXPECT_TRUE(e->mode() == 0 || e->mode() == 1);
        }
    }
    EXPECT_EQ(seen.size(), 9u);
    EXPECT_EQ(reversals.size(), 2u);
}

// Each cell covers 400 pixels, and 192 cells fill 320x240 exactly, so the mask counts whole cells
// times 400.
TEST(MosaicEffect, ShowsCellsIncrementallyAndHalfAtHalfWay) {
    PicturePair pair(320, 240);
    cv::Mat frame(240, 320, CV_8UC4);
    for (const bool reversed : {false, true}) {
        MosaicEffect mosaic;
        mosaic.setReversed(reversed);
        mosaic.Begin(pair.outgoing(), pair.incoming(), 30, 1000);
        EXPECT_EQ(mosaic.totalCells(), 192);
        // The picture that arrives as cells: the incoming one, or the outgoing one reversed.
        const cv::Vec4b cellColour =
            reversed ? PicturePair::OutgoingColour : PicturePair::IncomingColour;
        cv::Mat previous;
        for (int k = 1; k <= 33; ++k) {
            ASSERT_TRUE(mosaic.Step(frame));
            const float x = reversed ? 1.0f - float(k) / 34.0f : float(k) / 34.0f;
            const cv::Mat mask = maskOf(frame, cellColour);
            // The count truncates: at k = 1, 192/34 ≈ 5.65 gives 5 cells, or 2000 pixels.
            EXPECT_EQ(cv::countNonZero(mask), int(192 * x) * 400) << k;
            // k = 17 is exactly half way, 17/34, so 96 cells show.
            if (k == 17) {
                EXPECT_EQ(cv::countNonZero(mask), 96 * 400);
            }
            if (!previous.empty()) {
                // Growing: every cell shown before is still shown; shrinking: none comes back.
                const cv::Mat kept = reversed ? (mask & ~previous) : (previous & ~mask);
                EXPECT_EQ(cv::countNonZero(kept), 0) << k;
            }
            previous = mask;
        }
        EXPECT_FALSE(mosaic.Step(frame));
    }
}

// Lines beyond the last whole cell or slat keep the receding picture until the end.
TEST(PicTransformEffect, KeepsTheBorderBeyondWholeCellsAndSlats) {
    // Each case lists the strips beyond the last whole cell or slat that must stay outgoing. cells
    // is checked only for the mosaic.
    const struct {
        std::string name;
        std::function<std::unique_ptr<PicTransformEffect>()> make;
        int width, height;
        std::vector<cv::Rect> kept;
        int cells;
    } cases[] = {
        {"Mosaic330x250",
         [] { return std::make_unique<MosaicEffect>(); },
         330,
         250,
         {{320, 0, 10, 250}, {0, 240, 330, 10}},
         192},
        {"Blind1Wide325",
         [] { return std::make_unique<BlindEffect>(1); },
         325,
         240,
         {{320, 0, 5, 240}},
         0},
        {"Blind0High245",
         [] { return std::make_unique<BlindEffect>(0); },
         320,
         245,
         {{0, 240, 320, 5}},
         0},
    };
    for (const auto& c : cases) {
        PicturePair pair(c.width, c.height);
        cv::Mat frame(c.height, c.width, CV_8UC4);
        auto effect = c.make();
        effect->setReversed(false);
        effect->Begin(pair.outgoing(), pair.incoming(), 30, 1000);
        if (auto* mosaic = dynamic_cast<MosaicEffect*>(effect.get())) {
            EXPECT_EQ(mosaic->totalCells(), c.cells) << c.name;
        }
        for (int k = 1; k <= 33; ++k) {
            ASSERT_TRUE(effect->Step(frame));
            for (const cv::Rect& r : c.kept)
                EXPECT_EQ(cv::countNonZero(maskOf(frame(r), PicturePair::OutgoingColour)), r.area())
                    << c.name << " step " << k;
        }
        // For the mosaic, k = 33 gives int(192 × 33/34) = 186 cells, or 74400 pixels, just above
        // 330 × 250 × 9/10 = 74250.
        EXPECT_GT(cv::countNonZero(maskOf(frame, PicturePair::IncomingColour)),
                  c.width * c.height * 9 / 10)
            << c.name << ": the last frame is nearly all incoming";
    }
}

TEST(ScanDownEffect, ReversedShrinksTheOutgoingBandTowardTheTopEdge) {
    PicturePair pair(320, 240);
    cv::Mat frame(240, 320, CV_8UC4);
    ScanDownEffect scan(0);
    scan.setReversed(true);
    scan.Begin(pair.outgoing(), pair.incoming(), 30, 1000);
    // Starts above any possible band, so the first comparison passes.
    int previousBand = 241;
    for (int k = 1; k <= 33; ++k) {
        ASSERT_TRUE(scan.Step(frame));
        // At k = 1 the band is int(240 × 33/34) = 232: memory rows 8 to 239 stay outgoing and rows
        // 0 to 7 are incoming. At k = 33 it falls to 7.
        const int band = int(240.0f * (1.0f - float(k) / 34.0f));
        // The top edge as displayed is the last row in memory.
        EXPECT_EQ(cv::countNonZero(maskOf(frame(cv::Rect(0, 240 - band, 320, band)),
                                          PicturePair::OutgoingColour)),
                  320 * band)
            << k;
        EXPECT_EQ(cv::countNonZero(
                      maskOf(frame(cv::Rect(0, 0, 320, 240 - band)), PicturePair::IncomingColour)),
                  320 * (240 - band))
            << k;
        EXPECT_LT(band, previousBand);
        previousBand = band;
    }
}

// Every effect in every mode, both ways, on odd sizes and on frames below 34 pixels (where some
// rectangles are empty): nothing may reach outside the images (the sanitizer build checks).
TEST(PicTransformEffect, RunsEveryModeOnOddAndTinyFrames) {
    // Sixteen makers: two modes each of four effects, four extrusion modes, and the four effects
    // without a mode.
    std::vector<std::function<std::unique_ptr<PicTransformEffect>()>> makers;
    for (int m = 0; m < 2; ++m) {
        makers.push_back([m] { return std::make_unique<ScanDownEffect>(m); });
        makers.push_back([m] { return std::make_unique<HorzMoveEffect>(m); });
        makers.push_back([m] { return std::make_unique<BlindEffect>(m); });
        makers.push_back([m] { return std::make_unique<RasterEffect>(m); });
    }
    for (int m = 0; m < 4; ++m)
        makers.push_back([m] { return std::make_unique<ExtrusionEffect>(m); });
    makers.push_back([] { return std::make_unique<MosaicEffect>(); });
    makers.push_back([] { return std::make_unique<FadeInOutEffect>(); });
    makers.push_back([] { return std::make_unique<RotateEffect>(); });
    makers.push_back([] { return std::make_unique<RaindropEffect>(); });
    // Four sizes, sixteen makers and two directions give 128 runs. Each must still take 33 steps
    // and leave the frame's size and type as they were.
    for (const cv::Size size :
         {cv::Size(331, 257), cv::Size(35, 34), cv::Size(21, 19), cv::Size(3, 2)}) {
        PicturePair pair(size.width, size.height);
        cv::Mat frame(size, CV_8UC4);
        for (const auto& make : makers) {
            for (const bool reversed : {false, true}) {
                auto effect = make();
                effect->setReversed(reversed);
                effect->Begin(pair.outgoing(), pair.incoming(), 30, 1000);
                int steps = 0;
                while (effect->Step(frame))
                    ++steps;
                EXPECT_EQ(steps, 33) << size;
                EXPECT_EQ(frame.size(), size);
                EXPECT_EQ(frame.type(), CV_8UC4);
            }
        }
    }
}

}  // namespace
