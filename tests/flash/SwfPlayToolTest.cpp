// The ternbox-swfplay command on movies written at test time.
#include <gtest/gtest.h>

#include <chrono>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestMovies.h"

namespace {

// Runs the tool built under test, prefixed to args, with a 30 s limit. It returns the exit status,
// or -1 when none came. output gathers stdout followed by stderr, for failure messages.
int run(const std::vector<std::string>& args, std::string* output = nullptr) {
    std::vector<std::string> argv{SWFPLAY_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess tool(argv);
    const auto status = tool.wait(std::chrono::seconds(30));
    if (output != nullptr)
        *output = tool.output() + tool.error();
    return status.value_or(-1);
}

TEST(SwfPlayToolTest, RendersTheAskedFrameAtTheStageSizeOrAnother) {
    TempDir folder;
    // The movie has three solid frames, red, green and blue, at 12 frames a second on a 200x100
    // stage.
    const std::string movie = writeInto(
        folder, "rgb.swf",
        colourFramesMovie({{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}}, 12, 200, 100));
    struct Case {
        std::vector<std::string> options;
        const char* frame;
        int width, height;
        cv::Vec3b centre;  // blue, green, red
    } cases[] = {
        {{}, nullptr, 200, 100, {0, 0, 255}},
        {{}, "2", 200, 100, {0, 255, 0}},
        {{"--size", "400x400"}, "3", 400, 400, {255, 0, 0}},
    };
    for (const Case& c : cases) {
        // Each case writes over the same out.png, so each check reads that case's own output.
        const std::string png = folder.file("out.png").string();
        std::vector<std::string> args = c.options;
        args.push_back(movie);
        args.push_back(png);
        // Without a frame argument the first frame is rendered: red, which is {0, 0, 255} in BGR.
        if (c.frame != nullptr)
            args.push_back(c.frame);
        std::string output;
        ASSERT_EQ(run(args, &output), 0) << output;
        const cv::Mat picture = cv::imread(png, cv::IMREAD_COLOR);
        ASSERT_EQ(picture.cols, c.width);
        ASSERT_EQ(picture.rows, c.height);
        EXPECT_EQ(picture.at<cv::Vec3b>(c.height / 2, c.width / 2), c.centre);
        // This holds only for the 400x400 case. The 2:1 stage fits as 400x200, leaving 100-pixel
        // bands above and below, and row 10 lies in the top band.
        if (c.height > c.width / 2) {
            // A 2:1 stage in a square: white background bands above and below.
            EXPECT_EQ(picture.at<cv::Vec3b>(10, c.width / 2), cv::Vec3b(255, 255, 255));
        }
    }
}

TEST(SwfPlayToolTest, BadArgumentsAndBadMoviesFail) {
    TempDir folder;
    const std::string movie =
        writeInto(folder, "one.swf", colourFramesMovie({{255, 0, 0, 255}}, 12));
    const std::string broken = writeInto(folder, "broken.swf", {'C', 'W', 'S', 9, 100, 0, 0, 0, 7});
    const std::string png = folder.file("out.png").string();
    // Exit status 2 marks usage errors: missing arguments, a frame that is not a number, a zero
    // size. Status 1 marks run-time failures: a missing or unreadable movie, a frame past the end,
    // an output folder that does not exist.
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({movie}), 2);
    EXPECT_EQ(run({movie, png, "zero"}), 2);
    EXPECT_EQ(run({"--size", "0x10", movie, png}), 2);
    EXPECT_EQ(run({folder.file("absent.swf").string(), png}), 1);
    EXPECT_EQ(run({broken, png}), 1);
    EXPECT_EQ(run({movie, png, "2"}), 1);  // one frame only
    EXPECT_EQ(run({movie, folder.file("no/such/folder/out.png").string()}), 1);
}

}  // namespace
