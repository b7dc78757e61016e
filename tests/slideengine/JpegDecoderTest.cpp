// JPEG decoding within bounded work, on pictures encoded at test time: ordinary progressive and
// baseline files, and files whose last scan repeats until decoding them would stall a viewer.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "JpegDecoder.h"
#include "PictureReader.h"
#include "support/ProgressiveJpeg.h"
#include "support/TempDir.h"

namespace {

TEST(JpegDecoder, CountsTheScansOfBaselineProgressiveAndRepeatedPictures) {
    std::vector<std::uint8_t> baseline;
    // A baseline file encoded by OpenCV from a flat 64 x 48 picture: countScans must find exactly
    // one scan in it.
    ASSERT_TRUE(cv::imencode(".jpg", cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 200, 30)), baseline));
    EXPECT_EQ(JpegDecoder::countScans(baseline.data(), baseline.size()), 1);

    const auto progressive = progressiveJpeg(64, 48);
    const int scans = JpegDecoder::countScans(progressive.data(), progressive.size());
    EXPECT_GT(scans, 1) << "a progressive picture has several scans";
    // Asking for 37 extra scans must raise the count by exactly 37 over the same size without
    // them.
    const auto repeated = progressiveJpeg(64, 48, 37);
    EXPECT_EQ(JpegDecoder::countScans(repeated.data(), repeated.size()), scans + 37);
    // Counting stops at the limit given, however many scans follow.
    const auto many = progressiveJpeg(16, 16, 5000);
    EXPECT_EQ(JpegDecoder::countScans(many.data(), many.size(), 200), 200);
}

// One parameter set: the picture size, the scans added beyond an ordinary progressive file, and
// whether decodeBgra must return a picture.
struct Case {
    const char* name;
    int width, height, extraScans;
    bool decoded;
};

class JpegDecoderWork : public testing::TestWithParam<Case> {};

TEST_P(JpegDecoderWork, DecodesOrRefusesWithAReason) {
    const Case c = GetParam();
    const auto jpeg = progressiveJpeg(c.width, c.height, c.extraScans);
    std::string whyNot;
    // With {} as the smallest size wanted, a decoded picture must come back at its full size, as
    // checked below; whyNot receives the reason for a refusal.
    const cv::Mat picture = JpegDecoder::decodeBgra(jpeg.data(), jpeg.size(), {}, &whyNot);
    if (!c.decoded) {
        EXPECT_TRUE(picture.empty());
        // The reason must mention scans, so that a refusal for too much work is reported as such.
        EXPECT_NE(whyNot.find("scans"), std::string::npos) << whyNot;
        return;
    }
    ASSERT_FALSE(picture.empty()) << whyNot;
    ASSERT_EQ(picture.type(), CV_8UC4);
    ASSERT_EQ(picture.size(), cv::Size(c.width, c.height));
    // The gradient: red rises with the column, green with the row.
    const cv::Vec4b corner = picture.at<cv::Vec4b>(c.height - 1, c.width - 1);
    EXPECT_GT(corner[2], 230);
    EXPECT_GT(corner[1], 230);
    EXPECT_EQ(corner[3], 255);
    EXPECT_LT(picture.at<cv::Vec4b>(0, 0)[2], 25);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, JpegDecoderWork,
    testing::Values(Case{"progressive", 320, 240, 0, true},
                    Case{"repeatedWithinTheBounds", 320, 240, 40, true},
                    Case{"tooManyScans", 256, 256, 2000, false},
                    // Fewer scans than the limit, but each walks sixteen megapixels.
                    Case{"tooMuchWorkForItsSize", 4096, 4096, 30, false}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(JpegDecoder, DecodesReducedButNeverBelowTheSizeAsked) {
    const auto jpeg = progressiveJpeg(1600, 1200);
    struct Reduction {
        cv::Size atLeast;
        cv::Size expected;
    };
    // Each expected size is a number of eighths of 1600 x 1200, the fewest that still cover the
    // size asked in both directions. For 96 x 72 one eighth, 200 x 150, is enough. For 640 x 480,
    // three eighths (600) is too narrow, so four eighths gives 800 x 600. For 1000 x 100 the width
    // alone decides: 1000 / 1600 is exactly five eighths, which gives 1000 x 750.
    for (const Reduction r :
         {Reduction{{96, 72}, {200, 150}}, Reduction{{640, 480}, {800, 600}},
          Reduction{{1000, 100}, {1000, 750}}, Reduction{{1600, 1200}, {1600, 1200}}}) {
        std::string whyNot;
        const cv::Mat picture =
            JpegDecoder::decodeBgra(jpeg.data(), jpeg.size(), r.atLeast, &whyNot);
        EXPECT_EQ(picture.size(), r.expected) << r.atLeast << " " << whyNot;
    }
}

// A 1024 x 1024 file with 3000 extra scans is written to disk; the file reader must refuse it too,
// with a reason that names scans.
TEST(PictureReader, RefusesAScanBombAndSaysWhy) {
    TempDir folder;
    const auto path = folder.file("bomb.jpg");
    const auto bomb = progressiveJpeg(1024, 1024, 3000);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bomb.data()), std::streamsize(bomb.size()));
    std::string whyNot;
    EXPECT_TRUE(PictureReader::readBgra(path.string(), {}, &whyNot).empty());
    EXPECT_NE(whyNot.find("scans"), std::string::npos) << whyNot;

    const auto fine = progressiveJpeg(1024, 1024);
    // The same path is overwritten, so the refusal above came from the contents, not the name.
    // Asking for at least 128 x 128 gives 128 x 128, an eighth of 1024.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(fine.data()), std::streamsize(fine.size()));
    EXPECT_EQ(PictureReader::readBgra(path.string(), {128, 128}).size(), cv::Size(128, 128));
}

}  // namespace
