#pragma once

#include <string>

#define TESTDEVICES_EXPORT __attribute__((visibility("default")))

// A camera the test-device provider offers.
struct TestCamera {
    std::string name;
    // The formats it offers, as GStreamer caps (e.g. "video/x-raw,format=BGR,width=640,
    // height=480,framerate=30/1; image/jpeg,width=1280,height=720,framerate=30/1").
    std::string caps;
    // Fails every format negotiation, as a camera that refuses what it is asked for.
    bool refuseFormats = false;
    // Streams to one capture at a time, as a V4L2 camera does: a second one that starts while
    // the first runs fails as busy.
    bool exclusive = false;
};

// Cameras and microphones that exist only inside this process, offered to GStreamer through
// its own device-provider interface, so that device lists, capture and recording run on
// machines without hardware. A camera draws its top half red and its bottom half blue, or the
// picture named by TERNBOX_TEST_CAMERA_PICTURE fitted to the capture size; a microphone records
// a sine.
class TESTDEVICES_EXPORT TestDevices {
public:
    // Registers the provider with GStreamer (once per process; starts GStreamer if needed).
    static bool Register();
    // With TERNBOX_TEST_DEVICES=1 in the environment: registers the provider and offers one
    // camera ("TernBox Test Camera") and one microphone ("TernBox Test Microphone"). True when
    // the devices are offered.
    static bool RegisterFromEnvironment();

    static bool AddCamera(const TestCamera& camera);
    static bool AddMicrophone(const std::string& name, double frequency, double volume);
    // Removes a device; a stream it is producing ends with an error, as when a USB camera is
    // pulled out.
    static bool Unplug(const std::string& name);
    static void RemoveAll();
};
