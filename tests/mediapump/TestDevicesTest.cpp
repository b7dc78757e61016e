#include <gst/gst.h>

#include <cstdlib>
#include <string>

#include "DeviceTestSupport.h"

namespace {

class TestDevicesTest : public DeviceTest {};

TEST_F(TestDevicesTest, EnvironmentSwitchOffersTheProgramsDevices) {
    unsetenv("TERNBOX_TEST_DEVICES");
    EXPECT_FALSE(TestDevices::RegisterFromEnvironment());
    setenv("TERNBOX_TEST_DEVICES", "0", 1);
    EXPECT_FALSE(TestDevices::RegisterFromEnvironment());
    EXPECT_EQ(videoIndexOf("TernBox Test Camera"), -1);
    setenv("TERNBOX_TEST_DEVICES", "1", 1);
    EXPECT_TRUE(TestDevices::RegisterFromEnvironment());
    unsetenv("TERNBOX_TEST_DEVICES");
    EXPECT_GE(videoIndexOf("TernBox Test Camera"), 0);
    EXPECT_GE(audioIndexOf("TernBox Test Microphone"), 0);
}

TEST_F(TestDevicesTest, NamesAreUnique) {
    TestCamera camera;
    camera.name = "TernBox Test Camera twice";
    camera.caps = "video/x-raw,format=BGR,width=320,height=240";
    EXPECT_TRUE(TestDevices::AddCamera(camera));
    EXPECT_FALSE(TestDevices::AddCamera(camera));
    EXPECT_FALSE(TestDevices::AddMicrophone(camera.name, 440, 0.5));
    EXPECT_TRUE(TestDevices::Unplug(camera.name));
    EXPECT_FALSE(TestDevices::Unplug(camera.name));
}

// Waits for a device-added or device-removed message naming |name| on a started monitor.
bool sawDeviceMessage(GstBus* bus, GstMessageType type, const std::string& name) {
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
    const std::string name = addTestCamera("video/x-raw,format=BGR,width=320,height=240");
    EXPECT_TRUE(sawDeviceMessage(bus, GST_MESSAGE_DEVICE_ADDED, name));
    EXPECT_TRUE(TestDevices::Unplug(name));
    EXPECT_TRUE(sawDeviceMessage(bus, GST_MESSAGE_DEVICE_REMOVED, name));
    gst_object_unref(bus);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
}

}  // namespace
