/*
 * Tests CEnumerator's listing of cameras and microphones against devices that the DeviceTest
 * fixture and TestDevices add. Device indexes are 1-based and run to the count; any other index,
 * and any call made before enumerating, returns -1. Names are copied into the caller's buffer, cut
 * to fit and zero-terminated. At most 10 cameras and 5 microphones are kept, the program's own
 * output cameras are left out, and the legacy driver queries follow the same index rules.
 */
#include <cstring>

#include "DeviceTestSupport.h"
#include "mediapump/CEnumerator.h"

namespace {

class CEnumeratorTest : public DeviceTest {};

TEST_F(CEnumeratorTest, ListsTheOfferedCamerasAndMicrophones) {
    const std::string camera =
        addTestCamera("video/x-raw,format=BGR,width=640,height=480,framerate=30/1");
    const std::string microphone = addTestMicrophone(440, 0.5);
    CEnumerator enumerator;
    // Nothing is counted until EnumerateVideoDevice runs.
    EXPECT_EQ(enumerator.GetMaxVideoDevice(), 0) << "empty before enumerating";
    ASSERT_EQ(enumerator.EnumerateVideoDevice(), 0);
    ASSERT_EQ(enumerator.EnumerateAudioDevice(), 0);
    EXPECT_GE(videoIndexOf(camera), 0);
    EXPECT_GE(audioIndexOf(microphone), 0);
    // videoIndexOf and audioIndexOf give -1 for a name that is not listed, so each device appears
    // only in its own list.
    EXPECT_EQ(videoIndexOf(microphone), -1);
    EXPECT_EQ(audioIndexOf(camera), -1);
}

TEST_F(CEnumeratorTest, IndexRules) {
    addTestCamera("video/x-raw,format=BGR,width=640,height=480,framerate=30/1");
    CEnumerator enumerator;
    unsigned char buffer[CEnumerator::kNameSize];
    // Before enumeration even index 1 is refused.
    EXPECT_EQ(enumerator.GetVideoDeviceInfo(1, buffer, sizeof buffer), -1) << "count 0";
    ASSERT_EQ(enumerator.EnumerateVideoDevice(), 0);
    const int count = enumerator.GetMaxVideoDevice();
    ASSERT_GE(count, 1);
    ASSERT_LE(count, CEnumerator::kMaxVideoDevices);
    // Indexes 0 and negative are refused; 11 lies past the limit of 10 cameras.
    EXPECT_EQ(enumerator.GetVideoDeviceInfo(0, buffer, sizeof buffer), -1);
    EXPECT_EQ(enumerator.GetVideoDeviceInfo(-1, buffer, sizeof buffer), -1);
    EXPECT_EQ(enumerator.GetVideoDeviceInfo(count + 1, buffer, sizeof buffer), -1);
    EXPECT_EQ(enumerator.GetVideoDeviceInfo(11, buffer, sizeof buffer), -1);
    EXPECT_EQ(enumerator.GetVideoDeviceInfo(count, buffer, sizeof buffer), 0);
    EXPECT_GT(std::strlen(reinterpret_cast<char*>(buffer)), 0u);
    // A small buffer receives the name cut to size - 1 bytes and a terminating zero.
    unsigned char small[6];
    // Filling with 0x7F means a strlen of 5 proves a terminator was written at small[5].
    std::memset(small, 0x7F, sizeof small);
    ASSERT_EQ(enumerator.GetVideoDeviceInfo(count, small, sizeof small), 0);
    EXPECT_EQ(std::strlen(reinterpret_cast<char*>(small)), 5u);
    EXPECT_EQ(std::memcmp(small, buffer, 5), 0);
}

TEST_F(CEnumeratorTest, AtMostTenCamerasAndFiveMicrophonesAreKept) {
    // Twelve of each are added, more than either limit.
    for (int i = 0; i < 12; ++i) {
        TestCamera camera;
        camera.name = "TernBox Test Camera many " + std::to_string(i);
        camera.caps = "video/x-raw,format=BGR,width=320,height=240";
        ASSERT_TRUE(TestDevices::AddCamera(camera));
        ASSERT_TRUE(TestDevices::AddMicrophone("TernBox Test Microphone many " + std::to_string(i),
                                               440, 0.5));
    }
    CEnumerator enumerator;
    ASSERT_EQ(enumerator.EnumerateVideoDevice(), 0);
    ASSERT_EQ(enumerator.EnumerateAudioDevice(), 0);
    EXPECT_EQ(enumerator.GetMaxVideoDevice(), 10);
    EXPECT_EQ(enumerator.GetMaxAudioDevice(), 5);
    unsigned char buffer[CEnumerator::kNameSize];
    // With 5 microphones kept, 5 is the last valid index and 6 fails.
    EXPECT_EQ(enumerator.GetAudioDeviceInfo(6, buffer, sizeof buffer), -1);
    EXPECT_EQ(enumerator.GetAudioDeviceInfo(5, buffer, sizeof buffer), 0);
}

// TernBox's own cameras (its PipeWire node, its v4l2loopback device, any virtual camera) are
// never offered, so that TernBox cannot capture itself; the device indexes skip them alike.
TEST_F(CEnumeratorTest, OwnOutputCamerasAreNotListed) {
    struct Case {
        const char* name;
        bool listed;
    };
    // The cases cover case changes and longer names. Test cameras whose names only begin with the
    // program's name stay listed, while names containing "Virtual" in any case are hidden.
    const Case cases[] = {{"TernBox", false},
                          {"ternbox", false},
                          {"Studio Virtual Camera", false},
                          {"VIRTUAL", false},
                          {"TernBox Test Camera skip", true},
                          {"Desk Camera skip", true}};
    for (const Case& c : cases) {
        TestCamera camera;
        camera.name = c.name;
        camera.caps = "video/x-raw,format=BGR,width=320,height=240";
        ASSERT_TRUE(TestDevices::AddCamera(camera)) << c.name;
    }
    CEnumerator enumerator;
    ASSERT_EQ(enumerator.EnumerateVideoDevice(), 0);
    for (const Case& c : cases)
        EXPECT_EQ(videoIndexOf(c.name) >= 0, c.listed) << c.name;
}

TEST_F(CEnumeratorTest, LegacyDriverNamesFollowTheV4l2Nodes) {
    CEnumerator enumerator;
    // The count is checked to lie between 0 and 10, the range the index checks below rely on.
    const int count = enumerator.VFWGetVideoCapDriverCount();
    ASSERT_GE(count, 0);
    ASSERT_LE(count, 10);
    unsigned char buffer[CEnumerator::kNameSize];
    EXPECT_EQ(enumerator.VFWGetVideoCapDriverName(0, buffer, sizeof buffer), -1);
    EXPECT_EQ(enumerator.VFWGetVideoCapDriverName(11, buffer, sizeof buffer), -1);
    // A null buffer or a zero size is refused even for index 1.
    EXPECT_EQ(enumerator.VFWGetVideoCapDriverName(1, nullptr, 10), -1);
    EXPECT_EQ(enumerator.VFWGetVideoCapDriverName(1, buffer, 0), -1);
    EXPECT_EQ(enumerator.VFWGetVideoCapDriverName(count + 1, buffer, sizeof buffer), -1);
    for (int i = 1; i <= count; ++i) {
        EXPECT_EQ(enumerator.VFWGetVideoCapDriverName(i, buffer, sizeof buffer), 0);
        EXPECT_GT(std::strlen(reinterpret_cast<char*>(buffer)), 0u);
    }
    // A null argument with zero gives 0.
    EXPECT_EQ(enumerator.VFWTestDriver(nullptr, 0), 0);
}

}  // namespace
