/*
 * Tests the choice of a capture format. Each case turns a caps string into offered formats for a
 * requested size and passes only their media types to chooseCaptureFormat. It then checks the
 * picked offer's format and size. When a pick is made, capsForOffer must give caps whose first
 * structure carries that width and height, and also the format unless the expected one is empty. A
 * null expected format means the chooser must return -1, which keeps the device's default.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaptureFormatChoice.h"
#include "GstDevices.h"

namespace {

// One parameter row: the caps on offer, the requested width and height, and what the chooser
// should end up with.
struct ChoiceCase {
    const char* title;
    const char* caps;
    int width;
    int height;
    // The chosen format, or empty when the device keeps its default.
    const char* format;
    int chosenWidth;
    int chosenHeight;
};

// Lets gtest print a parameter by its title instead of dumping the struct's bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.title;
}

class CaptureFormatChoiceTest : public ::testing::TestWithParam<ChoiceCase> {
protected:
    // Caps parsing below needs GStreamer ready, so the whole suite stops at once if
    // ensureGstreamer fails.
    static void SetUpTestSuite() { ASSERT_TRUE(ensureGstreamer()); }
};

TEST_P(CaptureFormatChoiceTest, ChoosesAsTheThreePassesSay) {
    const ChoiceCase& c = GetParam();
    GstCaps* caps = gst_caps_from_string(c.caps);
    ASSERT_NE(caps, nullptr);
    // The requested size goes in as well, so a width or height range yields an offer at that size,
    // as in SizeRangeOffersTheRequestedSize.
    const std::vector<OfferedFormat> offers = offeredFormats(caps, c.width, c.height);
    std::vector<VideoMediaType> types;
    for (const OfferedFormat& offer : offers) {
        types.push_back(offer.type);
    }
    // The chooser sees the types in offer order, so the returned index also indexes |offers|.
    const int choice = chooseCaptureFormat(types, c.width, c.height);
    if (c.format == nullptr) {
        EXPECT_EQ(choice, -1);
    } else {
        ASSERT_GE(choice, 0);
        const OfferedFormat& offer = offers[size_t(choice)];
        EXPECT_EQ(offer.format, c.format);
        EXPECT_EQ(offer.type.width, c.chosenWidth);
        EXPECT_EQ(offer.type.height, c.chosenHeight);
        // capsForOffer returns caps this test owns; they are unreffed once checked.
        GstCaps* chosen = capsForOffer(caps, offer);
        const GstStructure* s = gst_caps_get_structure(chosen, 0);
        int w = 0;
        int h = 0;
        EXPECT_TRUE(gst_structure_get_int(s, "width", &w));
        EXPECT_TRUE(gst_structure_get_int(s, "height", &h));
        EXPECT_EQ(w, c.chosenWidth);
        EXPECT_EQ(h, c.chosenHeight);
        // An empty expected format marks compressed offers such as image/jpeg, whose structure is
        // not checked for a format field.
        if (c.format[0] != '\0') {
            EXPECT_STREQ(gst_structure_get_string(s, "format"), c.format);
        }
        gst_caps_unref(chosen);
    }
    gst_caps_unref(caps);
}

// Sizes are compared by width gap plus height gap. For 800 x 600, 640 x 480 is 160 + 120 = 280
// away and 1024 x 768 is 224 + 168 = 392, so 640 x 480 wins. For 640 x 480, 600 x 450 and 680 x
// 510 are both 40 + 30 = 70 away, and the wider size is taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureFormatChoiceTest,
    ::testing::Values(ChoiceCase{"Rgb24KeptOverYuy2",
                                 "video/x-raw,format=YUY2,width=640,height=480;"
                                 "video/x-raw,format=BGR,width=1280,height=720;"
                                 "video/x-raw,format=BGR,width=640,height=480",
                                 640, 480, "BGR", 640, 480},
                      ChoiceCase{"NearestSizeOfTheSameAspect",
                                 "video/x-raw,format=BGR,width=640,height=480;"
                                 "video/x-raw,format=BGR,width=1024,height=768",
                                 800, 600, "BGR", 640, 480},
                      ChoiceCase{"OnlyFourByThreeSizeLacksTheKeptSubtype",
                                 "video/x-raw,format=YUY2,width=640,height=480;"
                                 "video/x-raw,format=BGR,width=1280,height=720",
                                 640, 480, nullptr, 0, 0},
                      ChoiceCase{"EqualDistanceTakesTheWiderSize",
                                 "video/x-raw,format=BGRx,width=600,height=450;"
                                 "video/x-raw,format=BGRx,width=680,height=510",
                                 640, 480, "BGRx", 680, 510},
                      ChoiceCase{"FormatListsExpandInOrder",
                                 "video/x-raw,format={ YUY2, BGRx },width={ 320, 640 },height=480",
                                 640, 480, "BGRx", 640, 480},
                      ChoiceCase{
                          "SizeRangeOffersTheRequestedSize",
                          "video/x-raw,format=BGR,width=[ 16, 4096, 2 ],height=[ 16, 4096, 2 ]",
                          800, 600, "BGR", 800, 600},
                      ChoiceCase{"CompressedOnlyDeviceRanksAsOther",
                                 "image/jpeg,width=1280,height=720;image/jpeg,width=640,height=480",
                                 640, 480, "", 640, 480}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.title; });

// An empty offer list can pick nothing, so -1 keeps the device default.
TEST(CaptureFormatChoice, NoOffersKeepsTheDefault) {
    EXPECT_EQ(chooseCaptureFormat({}, 640, 480), -1);
}

TEST(CaptureFormatChoice, DistancesOfTheSizePass) {
    // 800 x 600 against 1024 x 768 alone: distance 392 is below the start value 5000.
    std::vector<VideoMediaType> offers(1);
    offers[0].subtype = VideoSubtype::RGB24;
    offers[0].width = 1024;
    offers[0].height = 768;
    EXPECT_EQ(chooseCaptureFormat(offers, 800, 600), 0);
    // A stored negative height is matched as stored and measured by its magnitude.
    offers[0].height = -768;
    // The request's height is negative too, so the stored sign matches and the distance stays 224
    // + 168 = 392.
    EXPECT_EQ(chooseCaptureFormat(offers, 800, -600), 0);
}

}  // namespace
