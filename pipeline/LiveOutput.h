#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LiveTagQueue.h"
#include "RtmpConnection.h"
#include "flvrecord/FlvTagSink.h"

// Publishes the recorder's tags to an RTMP server, live. The recorder hands every tag over as
// it makes it (a tag sink); the tags wait in a bounded queue (LiveTagQueue) and a thread of the
// output's own sends them, so that neither the pump nor the encoder ever waits for the network.
// After a failure the output connects again by itself, 1, 2, 4, 8 and then every 10 seconds,
// until it is stopped; every connection starts with the FLV header, the sequence headers and a
// key frame, its time line starting at 0.
class LiveOutput : public FlvTagSink {
public:
    enum class State { Stopped, Connecting, Live, Reconnecting };

    struct Status {
        State state = State::Stopped;
        // Why the output is reconnecting or stopped.
        LiveProblem problem = LiveProblem::None;
        std::string detail;
        // Reconnecting: milliseconds until the next attempt (0 while it runs).
        std::int64_t nextTryMs = 0;
        // Live: milliseconds since the connection went live.
        std::int64_t liveMs = 0;
        // Kilobits a second sent over the last second.
        int kbps = 0;
        std::int64_t bytesSent = 0;
        // Video frames left out because the network fell behind, since start().
        std::int64_t framesDropped = 0;
        int connections = 0;
        std::size_t queueBytes = 0;
        std::size_t queuePeakBytes = 0;
    };

    static constexpr int MaxBackoffSeconds = 10;

    LiveOutput();
    ~LiveOutput() override;

    // Starts publishing to |serverUrl| with |key| appended as its last path element. False
    // (state Stopped, problem BadUrl) when the URL is not rtmp:// or rtmps://.
    bool start(const std::string& serverUrl, const std::string& key);
    // Ends the connection and the thread; returns within a fraction of a second.
    void stop();
    bool isRunning() const { return thread_.joinable(); }

    Status status() const;

    // A PEM file of the authorities rtmps:// servers' certificates must come from, for the
    // next start(); empty (the default): the system's.
    void setTrustedCertificates(const std::string& pemFile) { trustedCertificates_ = pemFile; }

    // Called on the output's thread when a connection waits for its first key frame.
    void setKeyFrameRequest(std::function<void()> request);

    void onFlvTag(const FlvTag& tag) override;

    // The wait before attempt |failures| + 1 after |failures| failures in a row.
    static int backoffSeconds(int failures);

private:
    void run();
    bool publish(RtmpConnection& connection);
    void setState(State state, LiveProblem problem = LiveProblem::None,
                  const std::string& detail = std::string());
    void countSent(std::int64_t bytes);
    // Waits |ms| unless stopped meanwhile; false when stopped.
    bool waitUnlessStopped(std::int64_t ms);

    LiveTagQueue queue_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::string serverUrl_;
    std::string key_;
    RtmpConnection::Endpoint endpoint_;
    std::string trustedCertificates_;

    // The latest sequence headers, sent at the start of every connection.
    mutable std::mutex headersLock_;
    std::vector<std::uint8_t> videoHeader_;
    std::vector<std::uint8_t> audioHeader_;
    std::int64_t headersVersion_ = 0;

    mutable std::mutex stateLock_;
    std::condition_variable stopped_;
    State state_ = State::Stopped;
    LiveProblem problem_ = LiveProblem::None;
    std::string detail_;
    std::uint32_t nextTryAt_ = 0;
    std::uint32_t liveSince_ = 0;
    std::int64_t bytesSent_ = 0;
    std::uint32_t rateWindowStart_ = 0;
    std::int64_t rateWindowBytes_ = 0;
    int kbps_ = 0;
    int connections_ = 0;
    std::function<void()> keyFrameRequest_;
};
