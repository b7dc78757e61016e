// The background effect: its parts on pictures made here, its bad-model handling on damaged
// files, and the whole effect on the astronaut portrait filmed by a test camera through a real
// pump, with the channel read by another process.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "AstronautScene.h"
#include "BackgroundEffect.h"
#include "CameraSource.h"
#include "ChildProcess.h"
#include "FramePump.h"
#include "SkinColorEffect.h"
#include "TempDir.h"
#include "TestCameraIndex.h"
#include "TestDevices.h"
#include "VideoEffectList.h"
#include "background/BackgroundCompositor.h"
#include "background/MaskRefiner.h"
#include "background/SegmentationModel.h"
#include "background/SegmentationWorker.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::unique_ptr<SegmentationModel> loadModel(const std::string& path = SEGMENTATION_MODEL) {
    std::string error;
    auto model = SegmentationModel::load(path, error);
    EXPECT_TRUE(model) << error;
    return model;
}

using astronaut::kBand;
using astronaut::kBody;
using astronaut::kFace;
using astronaut::kShuttle;
using astronaut::kWall;
using astronaut::sharpness;

cv::Mat astronautCanvas() {
    return astronaut::canvas(ASTRONAUT_PNG);
}

double meanDifference(const cv::Mat& a, const cv::Mat& b, const cv::Rect& area) {
    cv::Mat difference;
    cv::absdiff(a(area), b(area), difference);
    const cv::Scalar mean = cv::mean(difference);
    return (mean[0] + mean[1] + mean[2]) / 3;
}

TEST(SegmentationModelTest, AstronautIsFoundAndTheBackgroundIsNot) {
    auto model = loadModel();
    ASSERT_TRUE(model);
    cv::Mat probability;
    model->infer(astronautCanvas(), probability);
    ASSERT_EQ(probability.size(), cv::Size(256, 144));
    cv::Mat full;
    cv::resize(probability, full, cv::Size(640, 480));
    EXPECT_GE(cv::mean(full(kFace))[0], 0.9);
    EXPECT_GE(cv::mean(full(kBody))[0], 0.9);
    EXPECT_LE(cv::mean(full(kShuttle))[0], 0.05);
    EXPECT_LE(cv::mean(full(kWall))[0], 0.05);
    EXPECT_LE(cv::mean(full(kBand))[0], 0.05);
}

// Every way a model file can be unusable is told apart from a working one, with a reason.
TEST(SegmentationModelTest, UnusableFilesAreRefusedWithAReason) {
    TempDir folder;
    std::ifstream in(SEGMENTATION_MODEL, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(good.size(), 100000u);
    const auto write = [&](const std::string& name, const std::string& bytes) {
        const std::string path = folder.file(name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    std::string headerless = good;
    std::fill_n(headerless.begin(), 64, '\xff');
    const std::string huge = folder.file("huge.onnx").string();
    { std::ofstream(huge, std::ios::binary) << good; }
    fs::resize_file(huge, std::uintmax_t(2) << 30);  // sparse: nothing of it is read

    struct Case {
        const char* what;
        std::string path;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"missing", folder.file("absent.onnx").string(), "missing"},
        {"empty", write("empty.onnx", ""), "empty"},
        {"truncated", write("half.onnx", good.substr(0, good.size() / 2)), "damaged"},
        {"damaged header", write("headerless.onnx", headerless), ""},
        {"text", write("text.onnx", std::string(5000, 'x')), "damaged"},
        {"another network", SQUARE_MODEL, "another network"},
        {"far too large", huge, "far larger"},
        {"a folder", folder.path().string(), "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(SegmentationModel::load(c.path, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_TRUE(SegmentationModel::load(SEGMENTATION_MODEL, error)) << error;
}

TEST(BackgroundEffectTest, WithoutAModelEveryModeStaysOffAndPicturesPass) {
    BackgroundEffect effect;
    EXPECT_FALSE(effect.hasModel());
    EXPECT_FALSE(effect.setMode(BackgroundEffect::Mode::Blur));
    EXPECT_FALSE(effect.setReplacement(cv::Mat()));
    EXPECT_TRUE(effect.setReplacement(cv::Mat(10, 10, CV_8UC4, cv::Scalar::all(9))));
    EXPECT_FALSE(effect.setMode(BackgroundEffect::Mode::Replace));
    EXPECT_EQ(effect.mode(), BackgroundEffect::Mode::Off);
    std::vector<std::uint8_t> frame(Canvas::Bytes);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = std::uint8_t(i * 7);
    const std::vector<std::uint8_t> before = frame;
    effect.apply(frame.data(), int(frame.size()), 640, 480);
    EXPECT_EQ(frame, before);
}

TEST(BackgroundEffectTest, RunsBeforeTheSkinLookAndOnCameraPicturesOnly) {
    BackgroundEffect background;
    SkinColorEffect skin;
    VideoEffectList list;
    list.add(&skin);
    list.add(&background);
    ASSERT_EQ(list.effects(), (std::vector<VideoEffect*>{&background, &skin}));
    EXPECT_TRUE(background.cameraOnly());
    EXPECT_TRUE(skin.cameraOnly());

    // With a model and blur on, pictures from other sources pass the list untouched.
    background.setModel(loadModel());
    ASSERT_TRUE(background.setMode(BackgroundEffect::Mode::Blur));
    // A second of pump frames: time for the network to answer, were the picture offered.
    std::vector<std::uint8_t> frame(Canvas::Bytes, 77);
    for (int i = 0; i < 40; ++i) {
        // The placeholder, slideshows and flash movies (other), and media files.
        list.run(frame.data(), int(frame.size()),
                 i % 2 ? VideoSource::TypeOther : VideoSource::TypeMediaFile);
        std::this_thread::sleep_for(25ms);
    }
    EXPECT_EQ(background.stats().inferences, 0u);
    EXPECT_EQ(background.stats().blends, 0u);
    EXPECT_EQ(frame, std::vector<std::uint8_t>(Canvas::Bytes, 77));
}

TEST(BackgroundCompositorTest, BlendFollowsTheMaskAndKeepsTheFourthByte) {
    cv::Mat frame(2, 3, CV_8UC4, cv::Scalar(200, 100, 0, 7));
    const cv::Mat background(2, 3, CV_8UC4, cv::Scalar(0, 100, 200, 99));
    cv::Mat mask = (cv::Mat_<std::uint8_t>(2, 3) << 255, 0, 128, 64, 1, 254);
    BackgroundCompositor::blend(frame, background, mask);
    for (int i = 0; i < 6; ++i) {
        const double keep = mask.at<std::uint8_t>(i / 3, i % 3) / 255.0;
        const cv::Vec4b pixel = frame.at<cv::Vec4b>(i / 3, i % 3);
        EXPECT_NEAR(pixel[0], 200 * keep, 0.51) << i;
        EXPECT_EQ(pixel[1], 100) << i;
        EXPECT_NEAR(pixel[2], 200 * (1 - keep), 0.51) << i;
        EXPECT_EQ(pixel[3], 7) << i;
    }
}

// Rows wider than the blend's run of pixels, with every weight: each byte is the rounded mix.
TEST(BackgroundCompositorTest, BlendOfWideRowsMatchesTheRoundedMix) {
    cv::Mat frame(3, 1500, CV_8UC4);
    cv::Mat background(3, 1500, CV_8UC4);
    cv::Mat mask(3, 1500, CV_8UC1);
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::randu(background, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::randu(mask, 0, 256);
    const cv::Mat before = frame.clone();
    BackgroundCompositor::blend(frame, background, mask);
    int wrong = 0;
    for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols; ++x)
            for (int c = 0; c < 4; ++c) {
                const double keep = c == 3 ? 1.0 : mask.at<std::uint8_t>(y, x) / 255.0;
                const double mix = before.at<cv::Vec4b>(y, x)[c] * keep +
                                   background.at<cv::Vec4b>(y, x)[c] * (1 - keep);
                wrong += std::abs(frame.at<cv::Vec4b>(y, x)[c] - mix) > 0.51;
            }
    EXPECT_EQ(wrong, 0);
}

TEST(BackgroundCompositorTest, BlurGrowsWithStrengthAndZeroCopies) {
    cv::Mat frame(480, 640, CV_8UC4);
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
    BackgroundCompositor compositor;
    cv::Mat background;
    compositor.blur(frame, 0, background);
    EXPECT_EQ(cv::norm(frame, background, cv::NORM_INF), 0);
    cv::Mat bgr;
    cv::cvtColor(frame, bgr, cv::COLOR_BGRA2BGR);
    double previous = sharpness(bgr, cv::Rect(0, 0, 640, 480));
    for (int strength : {20, 60, 100}) {
        compositor.blur(frame, strength, background);
        cv::cvtColor(background, bgr, cv::COLOR_BGRA2BGR);
        const double now = sharpness(bgr, cv::Rect(0, 0, 640, 480));
        EXPECT_LT(now, previous) << strength;
        previous = now;
    }
}

// A wide picture, red over green, fitted as the slideshow fits: black bands above and below,
// and the rows turned bottom-up.
TEST(BackgroundCompositorTest, ReplacementIsFittedBottomUp) {
    cv::Mat picture(100, 400, CV_8UC4, cv::Scalar(0, 0, 255, 255));
    picture.rowRange(50, 100).setTo(cv::Scalar(0, 255, 0, 255));
    const cv::Mat fitted = BackgroundCompositor::fitBottomUp(picture, cv::Size(640, 480));
    ASSERT_EQ(fitted.size(), cv::Size(640, 480));
    // 640 x 160 in rows 160 to 319; memory row 0 is the picture's bottom line.
    EXPECT_EQ(fitted.at<cv::Vec4b>(10, 320), cv::Vec4b(0, 0, 0, 255));
    EXPECT_EQ(fitted.at<cv::Vec4b>(470, 320), cv::Vec4b(0, 0, 0, 255));
    EXPECT_EQ(fitted.at<cv::Vec4b>(170, 320), cv::Vec4b(0, 255, 0, 255));
    EXPECT_EQ(fitted.at<cv::Vec4b>(310, 320), cv::Vec4b(0, 0, 255, 255));
}

// A still person whose probability flickers by ±0.1 from frame to frame (as a camera's noise
// makes it) gets a mask that changes by less than 2 % a frame, and a real movement is followed.
TEST(MaskRefinerTest, StillPersonDoesNotFlickerAndMovementIsFollowed) {
    cv::Mat guide(480, 640, CV_8UC4, cv::Scalar(40, 40, 40, 255));
    cv::rectangle(guide, cv::Rect(200, 100, 240, 380), cv::Scalar(180, 170, 160, 255), cv::FILLED);
    cv::Mat still(144, 256, CV_32F, cv::Scalar(0));
    still(cv::Rect(80, 30, 96, 114)).setTo(1);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    MaskRefiner refiner;
    cv::Mat previous;
    double rawChange = 0;
    double maskChange = 0;
    cv::Mat lastNoisy;
    for (int frame = 0; frame < 30; ++frame) {
        cv::Mat noisy = still.clone();
        // One generator drawn in order: forEach would share it between OpenCV's threads.
        for (auto p = noisy.begin<float>(); p != noisy.end<float>(); ++p)
            *p = std::clamp(*p + noise(random), 0.f, 1.f);
        cv::Mat mask;
        refiner.refine(noisy, guide, mask);
        if (frame >= 10) {
            maskChange =
                std::max(maskChange, cv::norm(mask, previous, cv::NORM_L1) / mask.total() / 255);
            rawChange =
                std::max(rawChange, cv::norm(noisy, lastNoisy, cv::NORM_L1) / noisy.total());
        }
        previous = mask;
        lastNoisy = noisy;
    }
    EXPECT_LT(maskChange, 0.02);
    EXPECT_GT(rawChange, 0.025);  // the flicker that was smoothed away: above the 2 % line
    // Inside the person the mask is near 255, outside near 0, and it follows the picture's edge.
    EXPECT_GT(cv::mean(previous(cv::Rect(260, 200, 120, 200)))[0], 240);
    EXPECT_LT(cv::mean(previous(cv::Rect(20, 20, 120, 120)))[0], 15);

    // The person leaves: within a few frames the mask follows.
    cv::Mat gone(144, 256, CV_32F, cv::Scalar(0));
    cv::Mat mask;
    for (int frame = 0; frame < 4; ++frame)
        refiner.refine(gone, guide, mask);
    EXPECT_LT(cv::mean(mask(cv::Rect(260, 200, 120, 200)))[0], 15);
}

TEST(SegmentationWorkerTest, BusyWorkerDropsPicturesAndHandsBackTheNewestMask) {
    SegmentationWorker worker(loadModel());
    cv::Mat bgr = astronautCanvas();
    cv::Mat canvas;
    cv::cvtColor(bgr, canvas, cv::COLOR_BGR2BGRA);
    cv::flip(canvas, canvas, 0);
    ASSERT_TRUE(worker.offer(canvas, 1));
    // Until the mask is made, further pictures are dropped, not queued.
    int dropped = 0;
    cv::Mat mask;
    std::uint64_t frame = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!worker.takeMask(mask, frame) && std::chrono::steady_clock::now() < deadline)
        dropped += worker.offer(canvas, 2) ? 0 : 1;
    ASSERT_EQ(frame, 1u);
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(worker.stats().inferences, 1u);
    ASSERT_EQ(mask.size(), cv::Size(640, 480));
    cv::flip(mask, mask, 0);
    EXPECT_GE(cv::mean(mask(kFace))[0], 0.9 * 255);
    EXPECT_LE(cv::mean(mask(kShuttle))[0], 0.05 * 255);
    EXPECT_FALSE(worker.takeMask(mask, frame));
}

// The whole road: a test camera filming the astronaut, a pump at 15 frames a second with the
// effect, the channel read by the reader tool in another process.
class BackgroundPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TERNBOX_TEST_CAMERA_PICTURE", ASTRONAUT_PNG, 1);
        suffix_ = "_background" + std::to_string(getpid());
        setenv("TERNBOX_VCAM_SUFFIX", suffix_.c_str(), 1);
        ASSERT_TRUE(TestDevices::Register());
        TestCamera camera;
        camera.name = "Background camera " + std::to_string(getpid());
        camera.caps = "video/x-raw,format=BGR,width=640,height=480,framerate=30/1";
        ASSERT_TRUE(TestDevices::AddCamera(camera));
        index_ = cameraIndexOf(camera.name);
        ASSERT_GE(index_, 0);
    }
    void TearDown() override {
        TestDevices::RemoveAll();
        unsetenv("TERNBOX_TEST_CAMERA_PICTURE");
    }

    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            if (!g_main_context_iteration(nullptr, FALSE))
                std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // The next picture published in the channel, upright BGR, as another process sees it.
    cv::Mat snapshot() {
        const std::string png = folder_.file("seen.png").string();
        fs::remove(png);
        ChildProcess reader({VCAMREAD_EXE, "--timeout", "20", "snapshot", png, "--wait-frame"});
        EXPECT_TRUE(reader.started());
        std::optional<int> status;
        runUntil([&] { return (status = reader.wait(0ms)).has_value(); });
        EXPECT_EQ(status, 0) << reader.error();
        return cv::imread(png, cv::IMREAD_COLOR);
    }

    // Runs the camera through a pump with |effect| until it has blended a few frames, then
    // reads the channel.
    cv::Mat filmed(BackgroundEffect* effect) {
        CameraSource camera(index_, 640, 480);
        FramePump pump(15, true);
        pump.addEffect(effect);
        EXPECT_EQ(pump.start(), 0);
        pump.setActiveSource(&camera, true);
        const std::uint64_t blends = effect ? effect->stats().blends : 0;
        EXPECT_TRUE(runUntil([&] {
            return effect ? effect->stats().blends >= blends + 5 : pump.tickStats().ticks >= 5;
        }));
        if (effect) {
            // A mask of an earlier picture, to hold the last one against.
            const std::uint64_t inferences = effect->stats().inferences;
            previousMask_ = effect->lastMask();
            EXPECT_TRUE(runUntil([&] { return effect->stats().inferences >= inferences + 2; }));
        }
        cv::Mat seen = snapshot();
        pump.removeSource(&camera, false);
        pump.stop();
        pump.removeEffect(effect);
        camera.stop();
        return seen;
    }

    TempDir folder_;
    std::string suffix_;
    int index_ = -1;
    cv::Mat previousMask_;
};

TEST_F(BackgroundPipelineTest, BlurSoftensTheBackgroundAndKeepsThePerson) {
    const cv::Mat plain = filmed(nullptr);
    ASSERT_EQ(plain.size(), cv::Size(640, 480));
    // The camera shows the portrait as fitted here (the channel is lossless apart from rounding).
    EXPECT_LT(meanDifference(plain, astronautCanvas(), kFace), 3);

    BackgroundEffect effect;
    effect.setModel(loadModel());
    effect.setStrength(80);
    ASSERT_TRUE(effect.setMode(BackgroundEffect::Mode::Blur));
    const cv::Mat blurred = filmed(&effect);
    ASSERT_EQ(blurred.size(), cv::Size(640, 480));

    cv::Mat mask;
    cv::flip(effect.lastMask(), mask, 0);
    ASSERT_EQ(mask.size(), cv::Size(640, 480));
    ASSERT_EQ(previousMask_.size(), mask.size());
    cv::flip(previousMask_, previousMask_, 0);
    EXPECT_GE(cv::mean(mask(kFace))[0], 0.9 * 255);
    EXPECT_GE(cv::mean(mask(kBody))[0], 0.9 * 255);
    EXPECT_LE(cv::mean(mask(kShuttle))[0], 0.05 * 255);
    EXPECT_LE(cv::mean(mask(kWall))[0], 0.05 * 255);
    EXPECT_LE(cv::mean(mask(kBand))[0], 0.05 * 255);

    EXPECT_LT(sharpness(blurred, kShuttle), 0.5 * sharpness(plain, kShuttle));
    EXPECT_GT(sharpness(blurred, kFace), 0.8 * sharpness(plain, kFace));
    EXPECT_LT(meanDifference(blurred, plain, kFace), 4);

    // The network ran more than once, and the masks of the still picture barely differ.
    EXPECT_GE(effect.stats().inferences, 2u);
    EXPECT_LT(cv::norm(mask, previousMask_, cv::NORM_L1) / double(mask.total()) / 255, 0.02);
}

TEST_F(BackgroundPipelineTest, ReplaceShowsThePictureBehindAnUnchangedPerson) {
    const cv::Mat plain = filmed(nullptr);
    // A replacement of another shape than the canvas: stripes of three colours, 800 x 300.
    cv::Mat picture(300, 800, CV_8UC4, cv::Scalar(200, 40, 40, 255));
    picture.colRange(300, 550).setTo(cv::Scalar(40, 200, 40, 255));
    picture.colRange(550, 800).setTo(cv::Scalar(40, 40, 200, 255));
    BackgroundEffect effect;
    effect.setModel(loadModel());
    ASSERT_TRUE(effect.setReplacement(picture));
    ASSERT_TRUE(effect.setMode(BackgroundEffect::Mode::Replace));
    const cv::Mat replaced = filmed(&effect);
    ASSERT_EQ(replaced.size(), cv::Size(640, 480));

    cv::Mat expected;
    cv::flip(BackgroundCompositor::fitBottomUp(picture, cv::Size(640, 480)), expected, 0);
    cv::cvtColor(expected, expected, cv::COLOR_BGRA2BGR);
    // The picture fills rows 120 to 359: the shuttle's lower part shows the red stripe.
    const cv::Rect shuttleInPicture(440, 130, 80, 90);
    EXPECT_LT(meanDifference(replaced, expected, shuttleInPicture), 6);
    EXPECT_LT(meanDifference(replaced, expected, cv::Rect(0, 0, 60, 100)), 6);  // black band
    EXPECT_LT(meanDifference(replaced, plain, kFace), 4);
    EXPECT_LT(meanDifference(replaced, plain, kBody), 8);
}

}  // namespace
