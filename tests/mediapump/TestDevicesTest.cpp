/*
 * Tests the program's test devices. A switch in the environment registers them, and names are
 * unique across cameras and microphones. A started GStreamer device monitor sees a camera plugged
 * in and unplugged, and the test camera source delivers either a chosen picture, fitted into each
 * format, or a fallback pattern. captureOneFrame builds source, decodebin, videoconvert and
 * appsink, pulls one frame as BGR and copies it into an OpenCV matrix; meanDistance then compares
 * areas of that frame with expected colours.
 */
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "TempDir.h"

#include "DeviceTestSupport.h"

namespace {

class TestDevicesTest : public DeviceTest {};

TEST_F(TestDevicesTest, EnvironmentSwitchOffersTheProgramsDevices) {
    // Unset and "0" both leave registration off and no test camera listed; only "1" registers the
    // devices.
    unsetenv("TERNBOX_TEST_DEVICES");
    EXPECT_FALSE(TestDevices::RegisterFromEnvironment());
    setenv("TERNBOX_TEST_DEVICES", "0", 1);
    EXPECT_FALSE(TestDevices::RegisterFromEnvironment());
    EXPECT_EQ(videoIndexOf("TernBox Test Camera"), -1);
    setenv("TERNBOX_TEST_DEVICES", "1", 1);
    EXPECT_TRUE(TestDevices::RegisterFromEnvironment());
    // Unsetting the switch afterwards does not remove devices already registered.
    unsetenv("TERNBOX_TEST_DEVICES");
    EXPECT_GE(videoIndexOf("TernBox Test Camera"), 0);
    EXPECT_GE(audioIndexOf("TernBox Test Microphone"), 0);
}

TEST_F(TestDevicesTest, NamesAreUnique) {
    TestCamera camera;
    camera.name = "TernBox Test Camera twice";
    camera.caps = "video/x-raw,format=BGR,width=320,height=240";
    EXPECT_TRUE(TestDevices::AddCamera(camera));
    // A second add with the same name fails, and so does a microphone of that name, so cameras and
    // microphones share one set of names.
    EXPECT_FALSE(TestDevices::AddCamera(camera));
    EXPECT_FALSE(TestDevices::AddMicrophone(camera.name, 440, 0.5));
    EXPECT_TRUE(TestDevices::Unplug(camera.name));
    // Unplugging a name that is already gone fails.
    EXPECT_FALSE(TestDevices::Unplug(camera.name));
}

// Waits for a device-added or device-removed message naming |name| on a started monitor.
bool sawDeviceMessage(GstBus* bus, GstMessageType type, const std::string& name) {
    // Pops only messages of |type|, waiting at most 10 s for each one. Messages naming another
    // device are skipped, and a timeout returns false.
    for (;;) {
        GstMessage* message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, type);
        if (message == nullptr) {
            return false;
        }
        GstDevice* device = nullptr;
        if (type == GST_MESSAGE_DEVICE_ADDED) {
            gst_message_parse_device_added(message, &device);
        } else {
            gst_message_parse_device_removed(message, &device);
        }
        // The display name, device and message are each released before the next pop or the
        // return.
        gchar* display = gst_device_get_display_name(device);
        const bool match = name == display;
        g_free(display);
        gst_object_unref(device);
        gst_message_unref(message);
        if (match) {
            return true;
        }
    }
}

TEST_F(TestDevicesTest, StartedMonitorSeesArrivalAndRemoval) {
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    ASSERT_TRUE(gst_device_monitor_start(monitor));
    GstBus* bus = gst_device_monitor_get_bus(monitor);
    // The camera is added after the monitor has started, so its arrival must come as a message.
    const std::string name = addTestCamera("video/x-raw,format=BGR,width=320,height=240");
    EXPECT_TRUE(sawDeviceMessage(bus, GST_MESSAGE_DEVICE_ADDED, name));
    EXPECT_TRUE(TestDevices::Unplug(name));
    EXPECT_TRUE(sawDeviceMessage(bus, GST_MESSAGE_DEVICE_REMOVED, name));
    gst_object_unref(bus);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
}

// One frame of a test camera offering |caps|, converted to BGR by GStreamer; empty on failure.
cv::Mat captureOneFrame(const std::string& caps) {
    GstElement* source = gst_element_factory_make("ternboxtestcamsrc", nullptr);
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    if (!source || !decode || !convert || !sink || !pipeline) {
        ADD_FAILURE() << "a GStreamer element is missing";
        return {};
    }
    // The caps the test camera offers, which decide whether decodebin has anything to decode.
    GstCaps* offered = gst_caps_from_string(caps.c_str());
    g_object_set(source, "caps", offered, nullptr);
    gst_caps_unref(offered);
    GstCaps* bgr = gst_caps_from_string("video/x-raw,format=BGR");
    // sync FALSE lets appsink hand over each frame as soon as it arrives, rather than at its clock
    // time.
    g_object_set(sink, "caps", bgr, "sync", FALSE, nullptr);
    gst_caps_unref(bgr);
    gst_bin_add_many(GST_BIN(pipeline), source, decode, convert, sink, nullptr);
    // decodebin's output pad exists only once the stream is known, so convert is linked in the
    // pad-added handler below.
    gst_element_link(source, decode);
    gst_element_link(convert, sink);
    // The lambda has no captures, so unary plus turns it into a plain function pointer. It links
    // the first new pad to convert's sink and ignores later ones.
    g_signal_connect(decode, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
                         GstPad* target = gst_element_get_static_pad(GST_ELEMENT(data), "sink");
                         if (!gst_pad_is_linked(target))
                             gst_pad_link(pad, target);
                         gst_object_unref(target);
                     }),
                     convert);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    cv::Mat frame;
    // Waits up to 10 s for a frame; on a timeout the matrix stays empty.
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        GstVideoInfo info;
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
            gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // The plane stride is passed because rows may be padded. copyTo gives the result its
            // own data before the buffer is unmapped and the sample freed.
            cv::Mat(GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_INFO_WIDTH(&info), CV_8UC3, map.data,
                    GST_VIDEO_INFO_PLANE_STRIDE(&info, 0))
                .copyTo(frame);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return frame;
}

// Absolute per-channel difference between |area| of the frame and |colour|, averaged over the area
// and then over three channels; 0 means an exact match.
double meanDistance(const cv::Mat& frame, const cv::Rect& area, const cv::Scalar& colour) {
    cv::Mat difference;
    cv::absdiff(frame(area), colour, difference);
    const cv::Scalar mean = cv::mean(difference);
    return (mean[0] + mean[1] + mean[2]) / 3;
}

class TestCameraPictureTest : public DeviceTest {
protected:
    // Unsets the chosen picture so that later tests see the default pattern.
    void TearDown() override {
        unsetenv("TERNBOX_TEST_CAMERA_PICTURE");
        DeviceTest::TearDown();
    }
    // Temporary folder holding the pictures written by these tests.
    TempDir dir_;
};

// A wide picture, green on the left and white on the right, fitted into each capture size and
// format: black bands above and below, the two halves where they belong.
TEST_F(TestCameraPictureTest, ChosenPictureIsFittedIntoEveryFormat) {
    // A 200 x 100 picture, 2:1: BGR (0,200,0) on columns 0 to 99 and white on 100 to 199.
    cv::Mat picture(100, 200, CV_8UC3, cv::Scalar(0, 200, 0));
    picture.colRange(100, 200).setTo(cv::Scalar(255, 255, 255));
    const std::string path = dir_.file("wide.png").string();
    ASSERT_TRUE(cv::imwrite(path, picture));
    setenv("TERNBOX_TEST_CAMERA_PICTURE", path.c_str(), 1);

    // Raw BGR, YUY2 and JPEG are each fitted the same way.
    for (const char* format : {"video/x-raw,format=BGR", "video/x-raw,format=YUY2", "image/jpeg"}) {
        SCOPED_TRACE(format);
        const cv::Mat frame =
            captureOneFrame(std::string(format) + ",width=320,height=240,framerate=30/1");
        ASSERT_EQ(frame.size(), cv::Size(320, 240));
        // The picture fills 320 x 160, from row 40 down to row 199.
        EXPECT_LT(meanDistance(frame, cv::Rect(0, 0, 320, 36), cv::Scalar::all(0)), 4);
        EXPECT_LT(meanDistance(frame, cv::Rect(0, 204, 320, 36), cv::Scalar::all(0)), 4);
        // The green half spans columns 0 to 159. The square from 8 to 151 keeps clear of that
        // edge, as the white square from 168 to 311 keeps clear of column 160.
        EXPECT_LT(meanDistance(frame, cv::Rect(8, 48, 144, 144), cv::Scalar(0, 200, 0)), 8);
        EXPECT_LT(meanDistance(frame, cv::Rect(168, 48, 144, 144), cv::Scalar::all(255)), 8);
    }
}

TEST_F(TestCameraPictureTest, UnreadablePictureLeavesThePattern) {
    const std::string broken = dir_.file("broken.png").string();
    // Plain text under an image name, so decoding it fails.
    std::ofstream(broken) << "not a picture";
    // Both an unreadable file and a missing one must leave the pattern in place.
    for (const std::string& chosen : {broken, dir_.file("missing.png").string()}) {
        setenv("TERNBOX_TEST_CAMERA_PICTURE", chosen.c_str(), 1);
        const cv::Mat frame = captureOneFrame("video/x-raw,format=BGR,width=320,height=240");
        ASSERT_EQ(frame.size(), cv::Size(320, 240));
        // Fallback pattern: the top half is BGR (0,0,255), red, and the bottom half (255,0,0),
        // blue, each within 2.
        EXPECT_LT(meanDistance(frame, cv::Rect(0, 0, 320, 120), cv::Scalar(0, 0, 255)), 2);
        EXPECT_LT(meanDistance(frame, cv::Rect(0, 120, 320, 120), cv::Scalar(255, 0, 0)), 2);
    }
}

}  // namespace
