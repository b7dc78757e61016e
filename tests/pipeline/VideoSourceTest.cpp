/*
 * Covers how video sources keep their frame: resizing, bounded copies, flipping, and the spare
 * buffer a producer fills while the pump reads the shown one under the frame mutex. It also covers
 * how an image source decodes encoded bytes into a bottom-up frame scaled to 640x480. A fill
 * becomes the picture only through endFill(true), and a failed fill leaves the old picture and its
 * ready state as they were.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstring>

#include "ImageVideoSource.h"
#include "PipelineTestSupport.h"

namespace {

TEST(VideoSource, ResizeReallocatesOnlyForANewSize) {
    ColourSource source;
    EXPECT_EQ(source.frameBytes(), 640 * 480 * 4);
    source.fill(1, 2, 3);
    // Resizing to the current size keeps both the buffer and its ready picture. A new size
    // reallocates, clears the ready flag, and sets frameBytes to width * 4 * height.
    source.resize(640, 480);
    EXPECT_TRUE(source.isFrameReady()) << "same size keeps the picture";
    EXPECT_EQ(source.frameData()[2], 3);

    source.resize(321, 7);
    EXPECT_FALSE(source.isFrameReady());
    EXPECT_EQ(source.frameBytes(), 321 * 4 * 7);
    EXPECT_EQ(source.width(), 321);
}

// After resizing to 4x2 the buffer holds 32 bytes, so a 320-byte input copies only those 32 bytes
// and byte 31 is the last one written. A null input leaves the frame not ready.
TEST(VideoSource, SetFrameIsBoundedToTheBufferAndIgnoresNull) {
    ColourSource source;
    source.resize(4, 2);
    std::vector<std::uint8_t> tooLong(4 * 4 * 2 * 10, 0x7f);
    source.setFrame(nullptr, 32);
    EXPECT_FALSE(source.isFrameReady());
    source.setFrame(tooLong.data(), int(tooLong.size()));  // would overrun an unbounded copy
    EXPECT_TRUE(source.isFrameReady());
    EXPECT_EQ(source.frameData()[31], 0x7f);
    source.setFrameReady(false);
    EXPECT_FALSE(source.isFrameReady());
}

// A producer fills the spare frame while the pump goes on reading the held one; only a whole
// fill becomes the picture, and the old picture is then the spare.
TEST(VideoSource, AFillBecomesThePictureOnlyWhenItEndsFilled) {
    ColourSource source;
    source.fill(1, 2, 3);
    // beginFill refuses a byte count that differs from frameBytes and returns null.
    EXPECT_EQ(source.beginFill(source.frameBytes() - 4), nullptr) << "a frame of another size";

    // The spare is a separate buffer. The shown picture stays readable under the lock until
    // endFill swaps them.
    std::uint8_t* spare = source.beginFill(source.frameBytes());
    ASSERT_NE(spare, nullptr);
    std::memset(spare, 0x44, size_t(source.frameBytes()));
    {
        std::lock_guard lock(source.frameMutex());  // as the pump reads, during the fill
        EXPECT_NE(source.frameData(), spare);
        EXPECT_EQ(source.frameData()[2], 3);
    }
    source.endFill(true);
    {
        std::lock_guard lock(source.frameMutex());
        EXPECT_EQ(source.frameData(), spare);
        EXPECT_EQ(source.frameData()[source.frameBytes() - 1], 0x44);
    }

    // After the swap, the next fill is lent the buffer that was the shown picture before.
    std::uint8_t* next = source.beginFill(source.frameBytes());
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, spare) << "the shown picture was lent to be filled";
    std::memset(next, 0x99, 16);
    // A failed fill leaves the swap undone: the 0x44 picture stays shown and still ready.
    source.endFill(false);  // a failed conversion
    std::lock_guard lock(source.frameMutex());
    EXPECT_EQ(source.frameData(), spare);
    EXPECT_EQ(source.frameData()[0], 0x44);
    EXPECT_TRUE(source.isFrameReady());
}

TEST(VideoSource, FlipFrameTurnsThePictureUpsideDown) {
    ColourSource source;
    source.resize(2, 3);
    const std::uint8_t rows[3][8] = {
        {1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3, 3, 3, 3}};
    // Three rows of two pixels take 8 bytes each. After the flip, row 3 starts at byte 0, row 2 at
    // byte 8, and byte 23 is the end of row 1.
    source.setFrame(&rows[0][0], sizeof rows);
    source.lockFrame();
    const std::uint8_t* flipped = source.flipFrame();
    source.unlockFrame();
    EXPECT_EQ(flipped[0], 3);
    EXPECT_EQ(flipped[8], 2);
    EXPECT_EQ(flipped[23], 1);
}

// A picture with a distinct top row, left column and body, encoded as the given file type.
std::vector<std::uint8_t> encodedPicture(int width, int height, const std::string& ext,
                                         int type = CV_8UC4) {
    // 16-bit channels are scaled by 257, since 255 * 257 = 65535, so they carry the same colour as
    // the 8-bit pictures.
    const double full = CV_MAT_DEPTH(type) == CV_16U ? 257.0 : 1.0;  // same colour at 16 bits
    cv::Mat picture(height, width, type, cv::Scalar(200, 100, 50, 255) * full);
    picture.row(0).setTo(cv::Scalar(0, 0, 255, 255) * full);
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(cv::imencode(ext, picture, bytes));
    return bytes;
}

TEST(ImageVideoSource, StoresThePictureBottomUpAtCanvasSize) {
    const auto png = encodedPicture(640, 480, ".png");
    ImageVideoSource source(png.data(), png.size());
    ASSERT_TRUE(source.isFrameReady());
    EXPECT_EQ(source.type(), VideoSource::TypeOther);
    const std::uint8_t* frame = source.frameData();
    // 2560 is the stride of a 640-pixel row. Memory row 479 is the picture's red top row, and byte
    // 0 is the body's blue value of 200.
    const std::uint8_t* lastRow = frame + 479 * 2560;
    EXPECT_EQ(lastRow[2], 255) << "the picture's top row is the last row in memory";
    EXPECT_EQ(lastRow[0], 0);
    EXPECT_EQ(frame[0], 200);
    EXPECT_EQ(frame[2], 50);

    EXPECT_FALSE(source.isRunning());
    source.start();
    EXPECT_TRUE(source.isRunning());
    source.stop();
    EXPECT_FALSE(source.isRunning());
}

TEST(ImageVideoSource, ScalesOtherSizesAndFormatsToTheCanvas) {
    struct Case {
        int width, height;
        const char* ext;
        int type;
    };
    // The cases cover a smaller picture, a JPEG with a different aspect ratio, a one-channel grey
    // picture and a 16-bit picture. Every result must come out at 640x480 and four bytes per
    // pixel.
    for (const Case c : {Case{320, 240, ".png", CV_8UC4}, Case{1000, 300, ".jpg", CV_8UC3},
                         Case{640, 480, ".png", CV_8UC1}, Case{640, 480, ".png", CV_16UC3}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + c.ext);
        const auto bytes = encodedPicture(c.width, c.height, c.ext, c.type);
        ImageVideoSource source(bytes.data(), bytes.size());
        ASSERT_TRUE(source.isFrameReady());
        EXPECT_EQ(source.frameBytes(), 640 * 480 * 4);
        // The body colour survives scaling in the middle of the picture (grey for one channel).
        const std::uint8_t* middle = source.frameData() + 240 * 2560 + 320 * 4;
        if (c.type == CV_8UC1)
            EXPECT_EQ(middle[0], middle[2]);
        else
            EXPECT_NEAR(middle[0], 200, 6);
        EXPECT_EQ(middle[3], 255);
    }
}

TEST(ImageVideoSource, UndecodableBytesLeaveTheFrameNotReady) {
    // The inputs are seven bytes that begin like a PNG header, the first third of a real PNG, an
    // empty buffer, and a null pointer with a non-zero length. None of them may leave a ready
    // frame.
    const std::uint8_t garbage[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    auto png = encodedPicture(64, 64, ".png");
    png.resize(png.size() / 3);  // truncated
    for (const auto& bytes : {std::vector<std::uint8_t>(std::begin(garbage), std::end(garbage)),
                              png, std::vector<std::uint8_t>()}) {
        ImageVideoSource source(bytes.data(), bytes.size());
        EXPECT_FALSE(source.isFrameReady());
    }
    ImageVideoSource none(nullptr, 10);
    EXPECT_FALSE(none.isFrameReady());
}

}  // namespace
