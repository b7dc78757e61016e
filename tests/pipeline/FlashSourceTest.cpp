// The flash movie source on the real player: started, stopped and started again, and playing in
// a real pump whose channel another process reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "ChildProcess.h"
#include "FlashSource.h"
#include "FramePump.h"
#include "TestMovies.h"

namespace {

std::wstring wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// The colour at a point of the source's held picture (rows bottom-up), as 'R', 'G', 'B' or '?'.
char colourAt(FlashSource& source, int x, int yUp) {
    std::lock_guard guard(source.frameMutex());
    if (!source.isFrameReady())
        return 0;
    const std::uint8_t* p = source.frameData() + (std::size_t(479 - yUp) * 640 + x) * 4;
    return p[2] > 200 && p[1] < 60 ? 'R' : p[1] > 200 && p[2] < 60 ? 'G' : p[0] > 200 ? 'B' : '?';
}

TEST(FlashSourceTest, StartsStopsAndStartsAgainWithAFreshMovie) {
    TempDir folder;
    const std::string movie =
        writeInto(folder, "rg.swf", colourFramesMovie({{255, 0, 0, 255}, {0, 255, 0, 255}}, 20));
    FlashSource source(wide(movie).c_str());
    EXPECT_EQ(source.type(), VideoSource::TypeOther);
    EXPECT_FALSE(source.isRunning());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        source.setFrameReady(false);
        ASSERT_EQ(source.start(), 0);
        EXPECT_TRUE(source.isRunning());
        // The first frame is there at once; the second follows on the movie's timer.
        EXPECT_EQ(colourAt(source, 320, 240), 'R');
        EXPECT_TRUE(runMainContextUntil([&] { return colourAt(source, 320, 240) == 'G'; }, 3000));
        source.stop();
        EXPECT_FALSE(source.isRunning());
        source.setFrameReady(false);
        runMainContextFor(200);
        EXPECT_FALSE(source.isFrameReady());
    }
}

TEST(FlashSourceTest, AMovieThatCannotPlayLeavesTheSourceStopped) {
    TempDir folder;
    FlashSource source(wide(folder.file("absent.swf").string()).c_str());
    EXPECT_EQ(source.start(), -1);
    EXPECT_FALSE(source.isRunning());
    source.stop();
}

// The movie, a 4:3 stage split red left and blue right on a wide 2:1 area with black bands, goes
// through a pump at 15 frames a second into the channel, where the reader tool in another
// process saves it upright.
TEST(FlashSourceTest, MovieReachesTheChannelReadByAnotherProcess) {
    const std::string suffix = "_flash" + std::to_string(getpid());
    setenv("TERNBOX_VCAM_SUFFIX", suffix.c_str(), 1);
    TempDir folder;
    SwfShapeBuilder shape;
    shape.rectangle(0, 0, 3200, 2400, shape.addFill(SwfFillSpec::solid({255, 0, 0, 255})));
    shape.rectangle(3200, 0, 3200, 2400, shape.addFill(SwfFillSpec::solid({0, 0, 255, 255})));
    SwfTagList tags;
    tags.shape(1, shape);
    tags.place({.depth = 1, .characterId = 1, .matrix = SwfMatrix{}});
    tags.showFrame();
    const std::string movie = writeInto(folder, "wide.swf", swfFile(320, 120, 15, 1, tags));

    FlashSource source(wide(movie).c_str());
    FramePump pump(15, true);
    ASSERT_EQ(pump.start(), 0);
    pump.setActiveSource(&source, true);
    ASSERT_TRUE(source.isRunning());
    const std::string png = folder.file("seen.png").string();
    ChildProcess reader({VCAMREAD_EXE, "--timeout", "20", "snapshot", png, "--wait-frame"});
    ASSERT_TRUE(reader.started());
    std::optional<int> status;
    // The movie's frames come through this thread's main context while the reader waits.
    runMainContextUntil(
        [&] { return (status = reader.wait(std::chrono::milliseconds(0))).has_value(); }, 30000);
    pump.removeSource(&source, false);
    pump.stop();
    ASSERT_EQ(status, 0) << reader.error();

    const cv::Mat seen = cv::imread(png, cv::IMREAD_COLOR);
    ASSERT_EQ(seen.cols, 640);
    ASSERT_EQ(seen.rows, 480);
    // showAll: the 320 x 120 stage scaled by 2 to 640 x 240, centred: bands of 120 rows.
    const auto at = [&](int x, int y) { return seen.at<cv::Vec3b>(y, x); };
    const auto isRed = [](cv::Vec3b c) { return c[2] > 200 && c[1] < 50 && c[0] < 50; };
    const auto isBlue = [](cv::Vec3b c) { return c[0] > 200 && c[1] < 50 && c[2] < 50; };
    const auto isBlack = [](cv::Vec3b c) { return c[0] < 20 && c[1] < 20 && c[2] < 20; };
    EXPECT_TRUE(isRed(at(100, 240)));
    EXPECT_TRUE(isRed(at(5, 125)));
    EXPECT_TRUE(isBlue(at(540, 240)));
    EXPECT_TRUE(isBlue(at(634, 354)));
    EXPECT_TRUE(isBlack(at(320, 60)));
    EXPECT_TRUE(isBlack(at(320, 420)));
}

}  // namespace
