/*
 * Tests VideoCapture against test cameras created by the DeviceTest helpers, and reads what
 * reaches a RecordingReceiver. The receiver counts callbacks, records each callback's size slot
 * and type, and keeps the last frame. Captures follow the order Init, Advise, Start, Stop, UnInit,
 * and every step before Init reports -1. Frames arrive at the output size as 4-byte pixels stored
 * bottom-up, with letterbox bands where the aspect ratio differs. Capture errors come through the
 * same receiver as one CB_TYPE_CAPTURE_ERROR callback whose size slot holds the cause. Property
 * dialogs go through a handler that is installed statically for every capture.
 */
#include <chrono>
#include <cstring>
#include <thread>

#include "DeviceTestSupport.h"
#include "mediapump/CEnumerator.h"
#include "mediapump/IPropertyDialogHandler.h"
#include "mediapump/VideoCapture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A 16:9 source, so an output of 320x240 (4:3) gets black bands above and below the picture.
constexpr const char* kWideBgr = "video/x-raw,format=BGR,width=640,height=360,framerate=30/1";

// The channels are ints rather than bytes so that near() can take differences that go below zero.
struct Pixel {
    int b, g, r;
};

// Frames are tightly packed rows of 4-byte pixels with no padding, and byte 3 is ignored. For
// example, width 320, x 160 and row 40 give an offset of (40*320+160)*4 = 51840.
Pixel pixelAt(const std::vector<std::uint8_t>& frame, int width, int x, int row) {
    const std::uint8_t* p = frame.data() + (size_t(row) * width + x) * 4;
    return {p[0], p[1], p[2]};
}

// Each channel must lie within 39 of the target. This leaves room for scaling, colour conversion
// and JPEG error while still telling black, blue and red apart.
bool near(Pixel p, int b, int g, int r) {
    return std::abs(p.b - b) < 40 && std::abs(p.g - g) < 40 && std::abs(p.r - r) < 40;
}

// Starts |capture| on camera |index| at |width| x |height|, the output size too, its frames going
// to |receiver|.
void startCapture(VideoCapture& capture, int index, int width, int height,
                  RecordingReceiver& receiver) {
    // The arguments are the capture size, then the output size, then the device index. ASSERT only
    // returns from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as
    // well.
    ASSERT_EQ(capture.Init(width, height, width, height, unsigned(index)), 0);
    ASSERT_EQ(capture.Advise(&receiver), 0);
    ASSERT_EQ(capture.Start(), 0);
}

class VideoCaptureTest : public DeviceTest {};

// Before Init, each call must fail with -1. ShowProperty returns nothing, so the only check is
// that it survives a null parent.
TEST_F(VideoCaptureTest, CallsBeforeInitReturnMinusOne) {
    VideoCapture capture;
    RecordingReceiver receiver;
    EXPECT_EQ(capture.Advise(&receiver), -1);
    EXPECT_EQ(capture.Start(), -1);
    EXPECT_EQ(capture.Stop(), -1);
    EXPECT_EQ(capture.UnInit(), -1);
    capture.ShowProperty(nullptr);
}

TEST_F(VideoCaptureTest, IndexBeyondTheListFails) {
    addTestCamera(kWideBgr);
    CEnumerator enumerator;
    ASSERT_EQ(enumerator.EnumerateVideoDevice(), 0);
    VideoCapture capture;
    // GetMaxVideoDevice is the device count, so it is the first index past the end, and the
    // largest unsigned index must be rejected too.
    EXPECT_EQ(capture.Init(640, 480, 640, 480, unsigned(enumerator.GetMaxVideoDevice())), -1);
    EXPECT_EQ(capture.Init(640, 480, 640, 480, 0xFFFFFFFFu), -1);
    RecordingReceiver receiver;
    EXPECT_EQ(capture.Advise(&receiver), -1) << "a failed Init leaves nothing behind";
}

TEST_F(VideoCaptureTest, WidePictureArrivesLetterboxedBottomUpAtTheOutputSize) {
    const int index = videoIndexOf(addTestCamera(kWideBgr));
    ASSERT_GE(index, 0);
    VideoCapture capture;
    // The capture runs at 640x360 and the output is 320x240, which forces both scaling and
    // letterboxing.
    ASSERT_EQ(capture.Init(640, 360, 320, 240, unsigned(index)), 0);
    // A second Init on an initialised object returns 0 but keeps the first settings: the frame
    // sizes checked below are still 320x240.
    EXPECT_EQ(capture.Init(1, 1, 1, 1, 999), 0) << "a second Init changes nothing";
    RecordingReceiver receiver;
    ASSERT_EQ(capture.Advise(&receiver), 0);
    ASSERT_EQ(capture.Start(), 0);
    ASSERT_TRUE(receiver.waitFor(3));
    EXPECT_EQ(capture.Stop(), 0);
    // Stop must be synchronous: once it returns, no callback may still be on its way, so the count
    // stays fixed across the pause.
    const int afterStop = receiver.count();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(receiver.count(), afterStop) << "no frame after Stop returned";
    EXPECT_EQ(capture.UnInit(), 0);

    for (long size : receiver.sizes()) {
        // 320 * 240 * 4 bytes = 307200.
        ASSERT_EQ(size, 307200);
    }
    EXPECT_EQ(receiver.lastType(), CB_TYPE_FRAME);
    const auto frame = receiver.last();
    // Scaling 640x360 down to width 320 gives 320x180, which leaves 60 rows split 30 and 30. Rows
    // 0-29 and 210-239 are the bands, and rows 29 and 210 are their innermost rows.
    for (int row : {0, 29, 210, 239}) {
        for (int x : {0, 160, 319}) {
            const Pixel p = pixelAt(frame, 320, x, row);
            EXPECT_TRUE(near(p, 0, 0, 0)) << "band row " << row;
        }
    }
    // The first rows in memory after the band are the bottom of the picture (blue).
    EXPECT_TRUE(near(pixelAt(frame, 320, 160, 40), 255, 0, 0));
    // Row 200 lies near the end of the buffer, which is the top of the picture, and the top is
    // red.
    EXPECT_TRUE(near(pixelAt(frame, 320, 160, 200), 0, 0, 255));
}

// The title names the test instance, and the caps string is the format the test camera offers.
struct FormatCase {
    const char* title;
    const char* caps;
};

// Makes gtest print the title instead of the raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.title;
}

class CameraFormats : public DeviceTest, public ::testing::WithParamInterface<FormatCase> {};

// All four formats are 4:3, so no bands appear. Every format, including I420 scaled up from
// 320x240, must yield 640*480*4 = 1228800 bytes with blue low in memory and red high.
TEST_P(CameraFormats, AreDecodedOrConvertedToTheCanvas) {
    const int index = videoIndexOf(addTestCamera(GetParam().caps));
    ASSERT_GE(index, 0);
    VideoCapture capture;
    RecordingReceiver receiver;
    ASSERT_NO_FATAL_FAILURE(startCapture(capture, index, 640, 480, receiver));
    ASSERT_TRUE(receiver.waitFor(2));
    capture.Stop();
    capture.UnInit();
    const auto frame = receiver.last();
    ASSERT_EQ(frame.size(), 1228800u);
    EXPECT_TRUE(near(pixelAt(frame, 640, 320, 60), 255, 0, 0));
    EXPECT_TRUE(near(pixelAt(frame, 640, 320, 420), 0, 0, 255));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraFormats,
    ::testing::Values(
        FormatCase{"Bgrx", "video/x-raw,format=BGRx,width=640,height=480,framerate=30/1"},
        FormatCase{"Yuy2", "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1"},
        FormatCase{"I420", "video/x-raw,format=I420,width=320,height=240,framerate=30/1"},
        FormatCase{"Jpeg", "image/jpeg,width=640,height=480,framerate=30/1"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.title; });

TEST_F(VideoCaptureTest, ThirtyFramesASecondArriveAsAboutFifteen) {
    const int index =
        videoIndexOf(addTestCamera("video/x-raw,format=BGR,width=320,height=240,framerate=30/1"));
    ASSERT_GE(index, 0);
    VideoCapture capture;
    RecordingReceiver receiver;
    ASSERT_NO_FATAL_FAILURE(startCapture(capture, index, 320, 240, receiver));
    ASSERT_TRUE(receiver.waitFor(1));
    // Counting starts from the first frame, so the delay before the stream starts does not lower
    // the rate.
    const int first = receiver.count();
    const auto start = Clock::now();
    std::this_thread::sleep_for(2s);
    const int counted = receiver.count() - first;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    capture.Stop();
    capture.UnInit();
    // From a 30 fps source, about 30 frames counted over 2 s (15 per second) is expected. The
    // bounds 8 to 16.5 allow for dropped frames and timing jitter.
    const double rate = counted / seconds;
    EXPECT_LE(rate, 16.5);
    EXPECT_GE(rate, 8.0) << "a loaded machine may lose frames, but not most of them";
}

TEST_F(VideoCaptureTest, DeviceWithoutAUsableFormatFailsInit) {
    // The camera offers only a media type that no path handles, so Init fails. The following Start
    // then fails like any call on an uninitialised capture.
    const int index = videoIndexOf(addTestCamera("video/x-ternbox-unknown,width=640,height=480"));
    ASSERT_GE(index, 0);
    VideoCapture capture;
    EXPECT_EQ(capture.Init(640, 480, 640, 480, unsigned(index)), -1);
    EXPECT_EQ(capture.Start(), -1);
}

TEST_F(VideoCaptureTest, CameraRefusingEveryFormatDeliversNothingAndStopsPromptly) {
    // The camera is added with the extra true flag. Init and Start still succeed, and the failure
    // surfaces only as a callback.
    const int index = videoIndexOf(
        addTestCamera("video/x-raw,format=BGR,width=640,height=480,framerate=30/1", true));
    ASSERT_GE(index, 0);
    VideoCapture capture;
    RecordingReceiver receiver;
    ASSERT_NO_FATAL_FAILURE(startCapture(capture, index, 640, 480, receiver));
    // No frame: the refusal arrives as the one error notice.
    ASSERT_TRUE(receiver.waitFor(1));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(receiver.count(), 1);
    EXPECT_EQ(receiver.lastType(), CB_TYPE_CAPTURE_ERROR);
    // In an error callback the size slot carries the error code rather than a byte count.
    EXPECT_EQ(receiver.sizes().back(), CAPTURE_ERROR_FORMAT) << "the notice names the cause";
    const auto start = Clock::now();
    EXPECT_EQ(capture.Stop(), 0);
    EXPECT_EQ(capture.UnInit(), 0);
    // Stop and UnInit must both succeed and finish within 10 seconds on a stream that never
    // delivered a frame.
    EXPECT_LT(Clock::now() - start, 10s);
}

TEST_F(VideoCaptureTest, UnpluggedCameraStopsFramesAndStopReturns) {
    const std::string name =
        addTestCamera("video/x-raw,format=BGR,width=320,height=240,framerate=30/1");
    const int index = videoIndexOf(name);
    ASSERT_GE(index, 0);
    VideoCapture capture;
    RecordingReceiver receiver;
    ASSERT_NO_FATAL_FAILURE(startCapture(capture, index, 320, 240, receiver));
    ASSERT_TRUE(receiver.waitFor(2));
    // The 300 ms pause gives the capture time to notice the loss before the count is frozen and
    // checked.
    ASSERT_TRUE(TestDevices::Unplug(name));
    std::this_thread::sleep_for(300ms);
    const int afterUnplug = receiver.count();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(receiver.count(), afterUnplug);
    EXPECT_EQ(receiver.lastType(), CB_TYPE_CAPTURE_ERROR) << "the loss is reported";
    EXPECT_EQ(receiver.sizes().back(), CAPTURE_ERROR_OTHER);
    // The unplugged camera no longer appears in the device list.
    EXPECT_EQ(videoIndexOf(name), -1);
    const auto start = Clock::now();
    // Stop and UnInit still succeed after the device has gone.
    EXPECT_EQ(capture.Stop(), 0);
    EXPECT_EQ(capture.UnInit(), 0);
    EXPECT_LT(Clock::now() - start, 10s);
}

// A camera streams to one capture at a time: a second one is told the camera is busy, the first
// runs on, and once it stops the camera opens again.
TEST_F(VideoCaptureTest, ACameraInUseElsewhereIsReportedBusy) {
    // The camera is added with the third flag set, so that a second open while streaming is
    // refused.
    const int index = videoIndexOf(
        addTestCamera("video/x-raw,format=BGR,width=320,height=240,framerate=30/1", false, true));
    ASSERT_GE(index, 0);
    VideoCapture holder;
    RecordingReceiver holding;
    ASSERT_NO_FATAL_FAILURE(startCapture(holder, index, 320, 240, holding));
    ASSERT_TRUE(holding.waitFor(2));

    VideoCapture second;
    RecordingReceiver refused;
    // The second capture's Init and Start succeed; the busy state is reported only through its
    // receiver.
    ASSERT_NO_FATAL_FAILURE(startCapture(second, index, 320, 240, refused));
    ASSERT_TRUE(refused.waitFor(1));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(refused.count(), 1) << "no picture, one notice";
    EXPECT_EQ(refused.lastType(), CB_TYPE_CAPTURE_ERROR);
    EXPECT_EQ(refused.sizes().back(), CAPTURE_ERROR_BUSY);
    const int held = holding.count();
    EXPECT_TRUE(holding.waitFor(held + 2)) << "the capture that holds the camera goes on";
    EXPECT_EQ(holding.lastType(), CB_TYPE_FRAME);
    EXPECT_EQ(second.Stop(), 0);
    EXPECT_EQ(second.UnInit(), 0);

    // Only Stop is called on the holder, yet a new capture can open the camera. So Stop alone
    // releases the device, and the holder's destruction at scope end is not needed for this.
    EXPECT_EQ(holder.Stop(), 0);
    VideoCapture after;
    RecordingReceiver freed;
    ASSERT_NO_FATAL_FAILURE(startCapture(after, index, 320, 240, freed));
    ASSERT_TRUE(freed.waitFor(2));
    EXPECT_EQ(freed.lastType(), CB_TYPE_FRAME);
}

TEST_F(VideoCaptureTest, UnInitWithoutStopEndsTheStreamFirst) {
    const int index =
        videoIndexOf(addTestCamera("video/x-raw,format=BGR,width=320,height=240,framerate=30/1"));
    ASSERT_GE(index, 0);
    RecordingReceiver receiver;
    {
        VideoCapture capture;
        // Capture at 320x240 and output at 640x480, so frames are scaled up.
        ASSERT_EQ(capture.Init(320, 240, 640, 480, unsigned(index)), 0);
        ASSERT_EQ(capture.Advise(&receiver), 0);
        ASSERT_EQ(capture.Start(), 0);
        ASSERT_TRUE(receiver.waitFor(2));
        // UnInit on a running capture must end the stream itself: the count stays fixed afterwards
        // without any Stop.
        EXPECT_EQ(capture.UnInit(), 0);
        const int after = receiver.count();
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(receiver.count(), after);
        // Reopened on the same object, then destroyed while running.
        ASSERT_EQ(capture.Init(320, 240, 640, 480, unsigned(index)), 0);
        ASSERT_EQ(capture.Advise(&receiver), 0);
        ASSERT_EQ(capture.Start(), 0);
        // waitFor takes a total count, so after + 2 means two frames beyond those already seen.
        ASSERT_TRUE(receiver.waitFor(after + 2));
    }
    const int afterDestroy = receiver.count();
    std::this_thread::sleep_for(200ms);
    // Leaving the scope destroyed a running capture, and no callback may arrive after that.
    EXPECT_EQ(receiver.count(), afterDestroy);
}

// Records every argument it is given. While the dialog would be shown, it also drives the device
// controls: it lists them, writes brightness, reads it back and tries a value past the maximum.
class RecordingDialogHandler : public IPropertyDialogHandler {
public:
    bool ShowPropertyPages(HWND parent, int x, int y, const char* caption,
                           IDeviceControls* controls) override {
        ++pages;
        this->parent = parent;
        this->x = x;
        this->y = y;
        this->caption = caption;
        // Controls are visited by index from 0 to GetControlCount() - 1, so the order of names is
        // the device's control order.
        for (int i = 0; i < controls->GetControlCount(); ++i) {
            DeviceControl control{};
            if (controls->GetControl(i, &control)) {
                names.emplace_back(control.name);
                if (std::string(control.name) == "BRIGHTNESS") {
                    setOk = controls->SetValue(i, 250);
                    controls->GetValue(i, &readBack);
                    // One above the control's own maximum must be refused, so SetValue returns
                    // false.
                    outOfRangeRefused = !controls->SetValue(i, control.maximum + 1);
                }
            }
        }
        return true;
    }
    // Counts questions and always answers no.
    bool AskYesNo(HWND, const char*, const char*) override {
        ++questions;
        return false;
    }

    int pages = 0;
    int questions = 0;
    HWND parent = nullptr;
    int x = 0;
    int y = 0;
    std::string caption;
    std::vector<std::string> names;
    bool setOk = false;
    bool outOfRangeRefused = false;
    int readBack = 0;
};

// The handler is static and applies to every VideoCapture, so the test removes it before
// finishing.
TEST_F(VideoCaptureTest, ShowPropertyHandsTheDeviceControlsToTheInstalledHandler) {
    const int index = videoIndexOf(addTestCamera(kWideBgr));
    ASSERT_GE(index, 0);
    RecordingDialogHandler handler;
    VideoCapture::SetPropertyDialogHandler(&handler);
    VideoCapture capture;
    // Without Init there are no device controls, so the handler is not called.
    capture.ShowProperty(nullptr);
    EXPECT_EQ(handler.pages, 0) << "nothing before Init";
    ASSERT_EQ(capture.Init(640, 360, 640, 480, unsigned(index)), 0);
    int window = 0;
    capture.ShowProperty(&window);
    VideoCapture::SetPropertyDialogHandler(nullptr);
    // With the handler removed, this call reaches nothing, which is why the page count below stays
    // at 1.
    capture.ShowProperty(&window);
    capture.UnInit();

    EXPECT_EQ(handler.pages, 1);
    // The window pointer is passed through unchanged as the parent, and the dialog is placed at
    // 30,30 with a fixed caption.
    EXPECT_EQ(handler.parent, &window);
    EXPECT_EQ(handler.x, 30);
    EXPECT_EQ(handler.y, 30);
    EXPECT_EQ(handler.caption, "Capture Property");
    EXPECT_EQ(handler.names,
              (std::vector<std::string>{"BRIGHTNESS", "CONTRAST", "SATURATION", "HUE"}));
    EXPECT_TRUE(handler.setOk);
    EXPECT_EQ(handler.readBack, 250);
    EXPECT_TRUE(handler.outOfRangeRefused);
    EXPECT_EQ(handler.questions, 0) << "a device without tuner or inputs asks nothing";
}

TEST_F(VideoCaptureTest, RealCameraDeliversCanvasFrames) {
    CEnumerator enumerator;
    // Skips the test when no V4L2 capture driver is present, so machines without a camera still
    // pass.
    if (enumerator.VFWGetVideoCapDriverCount() == 0) {
        GTEST_SKIP() << "no V4L2 camera on this machine";
    }
    unsigned char name[CEnumerator::kNameSize] = {};
    ASSERT_EQ(enumerator.VFWGetVideoCapDriverName(1, name, sizeof name), 0);
    ASSERT_EQ(enumerator.EnumerateVideoDevice(), 0);
    // The driver name is looked up in the enumerator's camera list to get the capture index.
    const int index = videoIndexOf(reinterpret_cast<const char*>(name));
    if (index < 0) {
        GTEST_SKIP() << "the V4L2 device is not offered as a camera";
    }
    VideoCapture capture;
    RecordingReceiver receiver;
    ASSERT_NO_FATAL_FAILURE(startCapture(capture, index, 640, 480, receiver));
    // Real cameras can take seconds to start, so the wait is 10 s, and its result is checked only
    // after Stop and UnInit so the device is always released.
    const bool arrived = receiver.waitFor(2, std::chrono::seconds(10));
    capture.Stop();
    capture.UnInit();
    ASSERT_TRUE(arrived);
    // 640 * 480 * 4 bytes = 1228800.
    EXPECT_EQ(receiver.sizes().front(), 1228800);
}

}  // namespace
