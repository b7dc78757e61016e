/*
 * Tests the window output that receives the pipeline's bottom-up 32-bit frames. It keeps an
 * upright snapshot when asked to, repaints a window only while drawing is on, and follows the size
 * of incoming frames. Frames from a pump are held through the tick's shared picture rather than
 * copied, while frames handed over directly are copied. The snapshot and the picture are read
 * between lock and unlock. A static rule picks the draw mode from the source and window sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "VideoWndOutput.h"

namespace {

// Counts repaint requests. The count is atomic, so it stays well-defined if frameReady is called
// from another thread.
class CountingWindow : public VideoWindow {
public:
    void frameReady() override { ++repaints; }
    std::atomic<int> repaints{0};
};

// A bottom-up canvas whose rows carry their memory index in the first byte.
std::vector<std::uint8_t> rowNumbered(int width, int height) {
    std::vector<std::uint8_t> frame(size_t(width) * 4 * height);
    for (int row = 0; row < height; ++row)
        frame[size_t(row) * width * 4] = std::uint8_t(row);
    return frame;
}

TEST(VideoWndOutput, SnapshotIsUprightAndKeptWhileDrawingIsOff) {
    CountingWindow window;
    VideoWndOutput output(&window, true);
    const auto frame = rowNumbered(640, 480);
    output.onFrame32(frame.data(), int(frame.size()), 640, 480);
    EXPECT_EQ(window.repaints, 1);

    output.setDrawingEnabled(false);
    auto second = frame;
    second[0] = 0xab;  // the bottom row
    output.onFrame32(second.data(), int(second.size()), 640, 480);
    EXPECT_EQ(window.repaints, 1) << "the window is left alone while drawing is off";
    output.lock();
    const std::uint8_t* snapshot = output.snapshotData();
    ASSERT_NE(snapshot, nullptr);
    // The snapshot was updated even though drawing is off, and it is upright: memory row 479 comes
    // first and the 0xab bottom row lands at offset 479 * 2560.
    EXPECT_EQ(snapshot[0], 479 % 256) << "the top row comes first";
    EXPECT_EQ(snapshot[479 * 2560], 0xab);
    output.unlock();
}

TEST(VideoWndOutput, WithoutSnapshotOrWindow) {
    VideoWndOutput noSnapshot(nullptr, false);
    EXPECT_EQ(noSnapshot.snapshotData(), nullptr);
    const auto frame = rowNumbered(640, 480);
    noSnapshot.onFrame32(frame.data(), int(frame.size()), 640, 480);
    EXPECT_EQ(noSnapshot.snapshotData(), nullptr);
    EXPECT_EQ(noSnapshot.pictureData(), nullptr) << "nothing to draw into, nothing kept";

    VideoWndOutput noWindow(nullptr, true);
    // With a snapshot but no window, the snapshot exists from construction on and still follows
    // each frame.
    EXPECT_NE(noWindow.snapshotData(), nullptr) << "black before the first frame";
    noWindow.onFrame32(frame.data(), int(frame.size()), 640, 480);
    EXPECT_EQ(noWindow.snapshotData()[0], 479 % 256);
}

TEST(VideoWndOutput, FollowsTheSizeOfIncomingFrames) {
    CountingWindow window;
    VideoWndOutput output(&window, false);
    const auto frame = rowNumbered(17, 5);
    output.onFrame32(frame.data(), int(frame.size()), 17, 5);
    EXPECT_EQ(output.pictureWidth(), 17);
    EXPECT_EQ(output.pictureHeight(), 5);
    // The picture is upright, so its first byte comes from memory row 4, the top of a five-row
    // frame.
    EXPECT_EQ(output.pictureData()[0], 4);
    // A frame without pixel data triggers no repaint, so the count stays at 1.
    output.onFrame32(nullptr, 0, 640, 480);  // no pixel data: not drawn
    EXPECT_EQ(window.repaints, 1);
}

// From a pump the output keeps the tick's picture itself, bottom-up, and turns it upright only
// when an upright copy is asked for.
TEST(VideoWndOutput, KeepsThePumpsPictureWithoutCopyingIt) {
    auto shared = std::make_shared<TickPicture>();
    const auto frame = rowNumbered(640, 480);
    std::copy(frame.begin(), frame.end(), shared->canvas32);
    TickFrame tick;
    tick.reset(shared);

    CountingWindow window;
    VideoWndOutput output(&window, true);
    output.onFrame(tick);
    EXPECT_EQ(window.repaints, 1);
    // The output holds the shared picture rather than a copy of it, so the use count rises to
    // three.
    EXPECT_EQ(shared.use_count(), 3) << "held by the test, the tick and the output";
    output.lock();
    const VideoWndOutput::Picture shown = output.picture();
    EXPECT_EQ(shown.pixels, shared->canvas32) << "painted from the tick's picture itself";
    EXPECT_TRUE(shown.bottomUp);
    EXPECT_EQ(shown.width, 640);
    EXPECT_EQ(shown.height, 480);
    const std::uint8_t* snapshot = output.snapshotData();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_NE(snapshot, shared->canvas32);
    EXPECT_EQ(snapshot[0], 479 % 256) << "the snapshot is upright";
    EXPECT_EQ(snapshot[479 * 2560], 0);
    // With a snapshot kept, pictureData returns the upright snapshot, not the bottom-up shared
    // picture.
    EXPECT_EQ(output.pictureData(), snapshot);
    output.unlock();

    // A frame handed over directly is copied, and the shared picture let go.
    tick.reset(nullptr);
    auto direct = frame;
    direct[0] = 0xab;
    output.onFrame32(direct.data(), int(direct.size()), 640, 480);
    // A directly handed frame replaces the held tick picture, so the test's pointer is the last
    // owner. The copy is upright, which puts the 0xab bottom row at offset 479 * 2560.
    EXPECT_EQ(shared.use_count(), 1);
    output.lock();
    EXPECT_FALSE(output.picture().bottomUp);
    EXPECT_EQ(output.picture().pixels[479 * 2560], 0xab);
    output.unlock();
}

TEST(VideoWndOutput, DrawModeByWindowSize) {
    using Mode = VideoWndOutput::DrawMode;
    struct Case {
        int w, h;
        Mode mode;
    };
    // By these cases, an exact match of size copies. A window narrower than the source gets Smooth
    // even when it is taller. A window at least as wide gets Nearest even when it is shorter.
    for (const Case c :
         {Case{640, 480, Mode::Copy}, Case{320, 240, Mode::Smooth}, Case{800, 600, Mode::Nearest},
          Case{639, 700, Mode::Smooth}, Case{640, 200, Mode::Nearest}})
        EXPECT_EQ(VideoWndOutput::drawMode(640, 480, c.w, c.h), c.mode) << c.w << "x" << c.h;
}

}  // namespace
