#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ISimplyCallBack.h"
#include "TestDevices.h"

// Records what a source hands over: frame or buffer count, the sizes, and a copy of the last.
class RecordingReceiver : public ISimplyCallBack {
public:
    void OnSimplyCallBack(int type, unsigned char* data, long size) override;

    int count() const;
    std::vector<long> sizes() const;
    std::vector<std::uint8_t> last() const;
    // The first |n| buffers in full (kept when asked for with keepFirst).
    std::vector<std::vector<std::uint8_t>> kept() const;
    void keepFirst(int n);
    int lastType() const;
    // Waits (generously) until at least |n| calls arrived.
    bool waitFor(int n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable arrived_;
    int count_ = 0;
    int type_ = 0;
    int keep_ = 0;
    std::vector<long> sizes_;
    std::vector<std::uint8_t> last_;
    std::vector<std::vector<std::uint8_t>> kept_;
};

// The capture index of the video device named |name|, or -1.
int videoIndexOf(const std::string& name);
// The position of the audio input named |name|, or -1.
int audioIndexOf(const std::string& name);

// Adds a test camera with a name unique to the calling test.
std::string addTestCamera(const std::string& caps, bool refuseFormats = false,
                          bool exclusive = false);
std::string addTestMicrophone(double frequency, double volume);

#include <gtest/gtest.h>

// Each test offers its own devices and withdraws them at its end.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TestDevices::Register()); }
    void TearDown() override { TestDevices::RemoveAll(); }
};
