/*
 * Supports the device tests. RecordingReceiver records every callback under one mutex and wakes
 * waiters through a condition variable. The free functions find devices by name through
 * CEnumerator and add test cameras and microphones named after the running test. A test adds a
 * device, looks up its index by the returned name, starts capture into a receiver, and then waits
 * on it for buffers.
 */
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mediapump/CEnumerator.h"

// Every call bumps the count and records its size, even with null or empty data. Only non-empty
// data replaces last_, and it is copied into kept_ until keep_ copies are held.
void RecordingReceiver::OnSimplyCallBack(int type, unsigned char* data, long size) {
    std::lock_guard guard(lock_);
    ++count_;
    type_ = type;
    sizes_.push_back(size);
    if (data != nullptr && size > 0) {
        last_.assign(data, data + size);
        if (int(kept_.size()) < keep_) {
            kept_.emplace_back(data, data + size);
        }
    }
    // The notify comes after the update and while the lock is held, so waitFor's predicate sees
    // the new count.
    arrived_.notify_all();
}

int RecordingReceiver::count() const {
    std::lock_guard guard(lock_);
    return count_;
}

std::vector<long> RecordingReceiver::sizes() const {
    std::lock_guard guard(lock_);
    return sizes_;
}

std::vector<std::uint8_t> RecordingReceiver::last() const {
    std::lock_guard guard(lock_);
    return last_;
}

std::vector<std::vector<std::uint8_t>> RecordingReceiver::kept() const {
    std::lock_guard guard(lock_);
    return kept_;
}

void RecordingReceiver::keepFirst(int n) {
    std::lock_guard guard(lock_);
    keep_ = n;
}

int RecordingReceiver::lastType() const {
    std::lock_guard guard(lock_);
    return type_;
}

// Returns false when the timeout passes with fewer than |n| calls. The predicate also absorbs
// spurious wake-ups.
bool RecordingReceiver::waitFor(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    return arrived_.wait_for(guard, timeout, [&] { return count_ >= n; });
}

namespace {

// The enumerator numbers devices from 1, while the returned index counts from 0. Returns -1 if
// enumeration fails or no name matches.
int indexIn(bool video, const std::string& name) {
    CEnumerator enumerator;
    if ((video ? enumerator.EnumerateVideoDevice() : enumerator.EnumerateAudioDevice()) != 0) {
        return -1;
    }
    const int count = video ? enumerator.GetMaxVideoDevice() : enumerator.GetMaxAudioDevice();
    for (int i = 1; i <= count; ++i) {
        unsigned char buffer[CEnumerator::kNameSize] = {};
        const int result = video ? enumerator.GetVideoDeviceInfo(i, buffer, sizeof buffer)
                                 : enumerator.GetAudioDeviceInfo(i, buffer, sizeof buffer);
        if (result == 0 && name == reinterpret_cast<const char*>(buffer)) {
            return i - 1;
        }
    }
    return -1;
}

// The name is "TernBox Test ", then the kind, then the current test's name, cut to at most 100
// characters.
std::string testName(const char* kind) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("TernBox Test ") + kind + " " + info->name();
    return name.substr(0, 100);
}

}  // namespace

int videoIndexOf(const std::string& name) {
    return indexIn(true, name);
}

int audioIndexOf(const std::string& name) {
    return indexIn(false, name);
}

// A failed add only records a test failure; the name is still returned, so the caller carries on.
std::string addTestCamera(const std::string& caps, bool refuseFormats, bool exclusive) {
    TestCamera camera;
    camera.name = testName("Camera");
    camera.caps = caps;
    camera.refuseFormats = refuseFormats;
    camera.exclusive = exclusive;
    EXPECT_TRUE(TestDevices::AddCamera(camera));
    return camera.name;
}

std::string addTestMicrophone(double frequency, double volume) {
    const std::string name = testName("Microphone");
    EXPECT_TRUE(TestDevices::AddMicrophone(name, frequency, volume));
    return name;
}
