/*
 * Checks that PicSource32 decodes a picture file and fits it into a fixed frame as a bottom-up
 * BGRA image, with black, fully transparent bars wherever the picture does not reach. The test
 * pictures are quadrant images written with OpenCV into a temporary folder. expectFitted maps each
 * stored row back to display coordinates before it checks the bars, the quadrant colours and the
 * corners of the fitted rectangle. Further tests cover preparing again after releasePrepared and a
 * change of the fitting rule, a picture one pixel high, a path beyond ASCII, and paths that cannot
 * be opened.
 */
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "PicSource32.h"
#include "SlideTestSupport.h"

namespace {

// The test folders have ASCII paths; names beyond ASCII are given in both forms by the test.
std::wstring widen(const std::filesystem::path& path) {
    const std::string narrow = path.string();
    return std::wstring(narrow.begin(), narrow.end());
}

// Checks a prepared image against a picture of quadrants fitted into |fit| (display
// coordinates: y from the top): bytes outside it all zero, the quadrants inside it upright.
void expectFitted(const cv::Mat& prepared, const cv::Rect& fit) {
    const int H = prepared.rows;
    ASSERT_EQ(prepared.type(), CV_8UC4);
    int outsideNonZero = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < prepared.cols; ++x) {
            // Stored row y shows at display row H - 1 - y, since the image's first row is the
            // bottom of the frame. With H = 240, stored row 0 is display row 239.
            const bool inside = fit.contains(cv::Point(x, H - 1 - y));
            if (!inside && prepared.at<cv::Vec4b>(y, x) != cv::Vec4b(0, 0, 0, 0))
                ++outsideNonZero;
        }
    }
    EXPECT_EQ(outsideNonZero, 0) << "bars must be black with zero alpha";
    auto displayed = [&](int dx, int dy) { return prepared.at<cv::Vec4b>(H - 1 - dy, dx); };
    // Quarter points fall inside each quadrant. For the fit {0, 30, 320, 180}, qx = 80 and qy =
    // 45, so the top-left sample is display (80, 75) and the bottom-right one is (240, 165). The
    // colours are in B, G, R, A order, so (0, 0, 255, 255) is opaque red.
    const int qx = fit.width / 4, qy = fit.height / 4;
    EXPECT_EQ(displayed(fit.x + qx, fit.y + qy), cv::Vec4b(0, 0, 255, 255)) << "top left red";
    EXPECT_EQ(displayed(fit.x + 3 * qx, fit.y + qy), cv::Vec4b(0, 255, 0, 255))
        << "top right green";
    EXPECT_EQ(displayed(fit.x + qx, fit.y + 3 * qy), cv::Vec4b(255, 0, 0, 255))
        << "bottom left blue";
    EXPECT_EQ(displayed(fit.x + 3 * qx, fit.y + 3 * qy), cv::Vec4b(255, 255, 255, 255))
        << "bottom right white";
    // The fitted rectangle's corners are painted.
    EXPECT_NE(displayed(fit.x, fit.y), cv::Vec4b(0, 0, 0, 0));
    EXPECT_NE(displayed(fit.x + fit.width - 1, fit.y + fit.height - 1), cv::Vec4b(0, 0, 0, 0));
}

// fit is where the picture must land, in display coordinates, inside the 320 x 240 frame.
struct GeometryCase {
    int pictureWidth, pictureHeight;
    bool keepRatio;
    cv::Rect fit;
};

class Fitting : public testing::TestWithParam<GeometryCase> {};

TEST_P(Fitting, PlacesThePictureInTheFrame) {
    const GeometryCase& c = GetParam();
    TempDir folder;
    const auto path = folder.file("picture.png");
    ASSERT_TRUE(cv::imwrite(path.string(), quadrants(c.pictureWidth, c.pictureHeight)));
    PicSource32 picture(widen(path), 320, 240, c.keepRatio);
    ASSERT_TRUE(picture.isPrepared());
    ASSERT_EQ(picture.preparedImage().cols, 320);
    ASSERT_EQ(picture.preparedImage().rows, 240);
    expectFitted(picture.preparedImage(), c.fit);
}

INSTANTIATE_TEST_SUITE_P(
    Geometry, Fitting,
    testing::Values(GeometryCase{1600, 900, true, {0, 30, 320, 180}},  // wider: bars above, below
                    GeometryCase{640, 480, true, {0, 0, 320, 240}},    // same aspect: fills
                    GeometryCase{300, 600, true, {100, 0, 120, 240}},  // taller: bars left, right
                    GeometryCase{1600, 900, false, {0, 0, 320, 240}},  // stretched
                    GeometryCase{321, 241, true, {0, 0, 320, 240}}));  // aspect within 0.001

TEST(PicSource32, PreparesAgainWithTheOtherFittingRule) {
    TempDir folder;
    const auto path = folder.file("wide.png");
    ASSERT_TRUE(cv::imwrite(path.string(), quadrants(1600, 900)));
    PicSource32 picture(widen(path), 320, 240, true);
    ASSERT_TRUE(picture.isPrepared());
    EXPECT_TRUE(picture.Prepare()) << "a prepared picture stays as it is";
    expectFitted(picture.preparedImage(), {0, 30, 320, 180});

    // The release comes before setKeepRatio, since Prepare leaves an already prepared picture as
    // it is, as checked just above.
    picture.releasePrepared();
    picture.setKeepRatio(false);
    ASSERT_TRUE(picture.Prepare());
    expectFitted(picture.preparedImage(), {0, 0, 320, 240});

    // With the file removed, preparing again must fail and leave nothing prepared.
    std::filesystem::remove(path);
    picture.releasePrepared();
    picture.setKeepRatio(true);
    EXPECT_FALSE(picture.Prepare());
    EXPECT_FALSE(picture.isPrepared());
}

TEST(PicSource32, ExtremelyWidePictureKeepsOneLine) {
    TempDir folder;
    const auto path = folder.file("line.png");
    ASSERT_TRUE(cv::imwrite(path.string(), cv::Mat(1, 3000, CV_8UC3, cv::Scalar(1, 2, 3))));
    PicSource32 picture(widen(path), 320, 240, true);
    ASSERT_TRUE(picture.isPrepared());
    const cv::Mat& image = picture.preparedImage();
    // Scaled by 320 / 3000, the picture would be under one line high. The count of nonzero bytes,
    // 320 pixels times 4 channels = 1280, shows exactly one full-width line in which every byte,
    // alpha included, is nonzero.
    EXPECT_EQ(cv::countNonZero(image.reshape(1) != 0), 320 * 4) << "one opaque line";
    // That line sits at display row 119, the middle of 240, which is stored row 240 - 1 - 119 =
    // 120. It keeps the source colour with alpha 255.
    EXPECT_EQ(image.at<cv::Vec4b>(240 - 1 - 119, 5), cv::Vec4b(1, 2, 3, 255));
}

TEST(PicSource32, OpensUnicodePathsAndRefusesUnusableOnes) {
    TempDir folder;
    const auto path = folder.file("假期 Ærø ü.png");
    // The file is created through std::filesystem with the name itself. The engine instead gets a
    // wide string made by appending the same name, as wide characters, to the folder's path.
    const std::wstring widePath = widen(folder.file("")) + L"假期 Ærø ü.png";
    {
        std::vector<std::uint8_t> bytes;
        cv::imencode(".png", quadrants(64, 48), bytes);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    PicSource32 picture(widePath, 64, 48, true);
    ASSERT_TRUE(picture.isPrepared());
    expectFitted(picture.preparedImage(), {0, 0, 64, 48});

    // 0xD800 on its own is an unpaired surrogate and has no UTF-8 form. Such a path must leave the
    // picture unprepared, as must a path to no file.
    const std::wstring lonelySurrogate = widen(folder.file("x")) + wchar_t(0xD800);
    EXPECT_FALSE(PicSource32(lonelySurrogate, 64, 48, true).isPrepared());
    EXPECT_FALSE(PicSource32(widen(folder.file("missing.png")), 64, 48, true).isPrepared());
}

}  // namespace
