#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FramePump.h"
#include "VideoEffect.h"
#include "VideoOutput.h"
#include "VideoSource.h"

// A source whose running state the test sets, filled with one colour on demand.
class ColourSource : public VideoSource {
public:
    explicit ColourSource(int type = TypeOther) : VideoSource(type) {}

    int start() override {
        ++starts;
        running = true;
        return 0;
    }
    void stop() override {
        ++stops;
        running = false;
    }
    bool isRunning() override { return running; }

    void fill(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
        std::vector<std::uint8_t> frame(size_t(frameBytesFor(width(), height())));
        for (size_t i = 0; i < frame.size(); i += 4) {
            frame[i] = b;
            frame[i + 1] = g;
            frame[i + 2] = r;
            frame[i + 3] = 0xff;
        }
        setFrame(frame.data(), int(frame.size()));
    }

    // Set by the test's thread while the pump's thread reads them.
    std::atomic<bool> running{false};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
};

// Declared after the sources and effects a test's running pump reads, stops the pump before
// they are destroyed.
struct StopsPump {
    FramePump& pump;
    ~StopsPump() { pump.stop(); }
};

// A pump of its own at |fps| whose one active source shows a single colour; not started.
struct ColourPump {
    ColourPump(int fps, std::uint8_t b, std::uint8_t g, std::uint8_t r) : pump(fps, false) {
        pump.setActiveSource(&source, false);
        source.fill(b, g, r);
    }

    ColourSource source;  // outlives the pump, which points to it
    FramePump pump;
};

// The lock under which effects log from the pump's thread; a test reads a log through readLog.
inline std::mutex& effectLogLock() {
    static std::mutex lock;
    return lock;
}

inline std::string readLog(const std::string& log) {
    std::lock_guard lock(effectLogLock());
    return log;
}

// Logs that it ran and writes its tag into one byte of the picture (none for a negative index).
class TagEffect : public VideoEffect {
public:
    TagEffect(int key, char tag, std::string* log = nullptr, int byte = 0)
        : VideoEffect(key), tag_(tag), log_(log), byte_(byte) {}

    void apply(std::uint8_t* data, int, int width, int height) override {
        if (byte_ >= 0)
            data[byte_] = std::uint8_t(tag_);
        lastWidth = width;
        lastHeight = height;
        if (log_) {
            std::lock_guard lock(effectLogLock());
            *log_ += tag_;
        }
    }

    std::atomic<int> lastWidth{0};
    std::atomic<int> lastHeight{0};

private:
    char tag_;
    std::string* log_;
    int byte_;
};

// Keeps the latest frames the pump hands over and lets the test wait for more of them.
class CapturingOutput : public VideoOutput {
public:
    using Clock = std::chrono::steady_clock;

    void onFrame32(const std::uint8_t* data, int bytes, int width, int height) override {
        std::lock_guard lock(mutex);
        last32.assign(data, data + bytes);
        width32 = width;
        height32 = height;
        order += "32";
        threads.push_back(std::this_thread::get_id());
    }
    void onFrame24(const std::uint8_t* data, int bytes, int, int) override {
        {
            std::lock_guard lock(mutex);
            last24.assign(data, data + bytes);
            order += "24";
            times.push_back(Clock::now());
            ++frames;
        }
        cond.notify_all();
    }

    // Waits until |count| more frames than now have arrived; false after a generous time-out.
    bool waitForMore(int count, std::chrono::seconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        const long target = frames + count;
        return cond.wait_for(lock, timeout, [&] { return frames >= target; });
    }

    long frameCount() {
        std::lock_guard lock(mutex);
        return frames;
    }

    std::mutex mutex;
    std::condition_variable cond;
    std::vector<std::uint8_t> last32;
    std::vector<std::uint8_t> last24;
    std::vector<Clock::time_point> times;
    std::vector<std::thread::id> threads;
    std::string order;
    int width32 = 0;
    int height32 = 0;
    long frames = 0;
};
