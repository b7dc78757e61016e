/*
 * Runs one publishing thread that connects, sends queued tags and, after a failure, waits out a
 * growing backoff before trying again, until stop() sets stopping_ and wakes it. Media tags from
 * the recorder go to the queue, while sequence headers are kept under their own lock with a
 * version number that publish() watches. stateLock_ guards the status fields, the key-frame
 * callback and the stop condition; the queue's counters are read under its own lock.
 */
#include "LiveOutput.h"

#include <algorithm>

#include "DebugOutput.h"
#include "TickCount.h"

namespace {

using namespace std::chrono_literals;

// A connection that stayed live this long makes the next failure start the backoff afresh.
constexpr std::uint32_t SteadyConnectionMs = 10000;
// A rate older than this is no rate any more: nothing has been sent since.
constexpr std::uint32_t StaleRateMs = 2000;

// Unsigned subtraction keeps the result right when the 32-bit tick count wraps between readings:
// then 0xFFFFFFF0 and now 0x10 give 32.
std::int64_t msSince(std::uint32_t then) {
    return std::int64_t(std::uint32_t(tickCount() - then));
}

}  // namespace

LiveOutput::LiveOutput() = default;

LiveOutput::~LiveOutput() {
    stop();
}

// 0 failures give 1 s, 1 gives 2, 2 gives 4, 3 gives 8, and 4 or more give MaxBackoffSeconds; the
// test on 4 also keeps the shift from overflowing for large counts.
int LiveOutput::backoffSeconds(int failures) {
    if (failures <= 0)
        return 1;
    return failures >= 4 ? MaxBackoffSeconds : std::min(MaxBackoffSeconds, 1 << failures);
}

bool LiveOutput::start(const std::string& serverUrl, const std::string& key) {
    // Any running thread is joined first, so calling start() again restarts with the new URL and
    // key.
    stop();
    if (!RtmpConnection::parse(serverUrl, &endpoint_)) {
        setState(State::Stopped, LiveProblem::BadUrl);
        return false;
    }
    serverUrl_ = serverUrl;
    key_ = key;
    {
        std::lock_guard lock(stateLock_);
        bytesSent_ = 0;
        kbps_ = 0;
        connections_ = 0;
    }
    // Cleared only after stop() has joined the old thread, so the new thread does not inherit its
    // stop request.
    stopping_ = false;
    setState(State::Connecting);
    thread_ = std::thread(&LiveOutput::run, this);
    return true;
}

void LiveOutput::stop() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(stateLock_);
        // Set under stateLock_ so a thread between testing the predicate and sleeping in
        // waitUnlessStopped() cannot miss the notification.
        stopping_ = true;
    }
    stopped_.notify_all();
    // Ends a pop() that may wait up to 200 ms in publish(), so the thread notices stopping_ at
    // once.
    queue_.wake();
    thread_.join();
    queue_.close();
    setState(State::Stopped);
}

void LiveOutput::setKeyFrameRequest(std::function<void()> request) {
    std::lock_guard lock(stateLock_);
    keyFrameRequest_ = std::move(request);
}

void LiveOutput::onFlvTag(const FlvTag& tag) {
    if (!tag.sequenceHeader) {
        queue_.push(tag);
        return;
    }
    // The same headers again (a take opened while streaming) change nothing for the stream.
    std::lock_guard lock(headersLock_);
    std::vector<std::uint8_t>& header = tag.type == FlvTag::Video ? videoHeader_ : audioHeader_;
    if (std::equal(header.begin(), header.end(), tag.data, tag.data + tag.size))
        return;
    header.assign(tag.data, tag.data + tag.size);
    // The new version makes publish() send these headers before its next tag, on the connection
    // already open.
    ++headersVersion_;
}

void LiveOutput::setState(State state, LiveProblem problem, const std::string& detail) {
    std::lock_guard lock(stateLock_);
    state_ = state;
    problem_ = problem;
    detail_ = detail;
    if (state == State::Live)
        liveSince_ = tickCount();
}

LiveOutput::Status LiveOutput::status() const {
    Status s;
    {
        std::lock_guard lock(stateLock_);
        s.state = state_;
        s.problem = problem_;
        s.detail = detail_;
        if (state_ == State::Reconnecting)
            s.nextTryMs = std::max<std::int64_t>(0, std::int32_t(nextTryAt_ - tickCount()));
        if (state_ == State::Live)
            s.liveMs = msSince(liveSince_);
        // A rate counts only while countSent() has closed a window within the last two seconds;
        // otherwise a stalled sender would keep showing its last rate.
        s.kbps = state_ == State::Live && msSince(rateWindowStart_) < StaleRateMs ? kbps_ : 0;
        s.bytesSent = bytesSent_;
        s.connections = connections_;
    }
    // The queue's counters are read after stateLock_ is released, so the two locks are never held
    // together here.
    s.framesDropped = queue_.droppedVideoFrames();
    s.queueBytes = queue_.bytes();
    s.queuePeakBytes = queue_.peakBytes();
    return s;
}

void LiveOutput::countSent(std::int64_t bytes) {
    std::lock_guard lock(stateLock_);
    bytesSent_ += bytes;
    rateWindowBytes_ += bytes;
    const std::int64_t elapsed = msSince(rateWindowStart_);
    // The rate is recomputed at most once a second: 250000 bytes over 1000 ms give 250000 * 8 /
    // 1000 = 2000 kbps.
    if (elapsed >= 1000) {
        // Bytes a millisecond times eight is kilobits a second.
        kbps_ = elapsed < StaleRateMs ? int(rateWindowBytes_ * 8 / elapsed) : 0;
        rateWindowStart_ = tickCount();
        rateWindowBytes_ = 0;
    }
}

bool LiveOutput::waitUnlessStopped(std::int64_t ms) {
    std::unique_lock lock(stateLock_);
    // The predicate makes the wait return at once when a stop came before it, and keeps spurious
    // wakeups from ending it early.
    stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
    return !stopping_;
}

void LiveOutput::run() {
    RtmpConnection connection(stopping_, trustedCertificates_);
    int failures = 0;
    while (!stopping_) {
        const std::uint32_t attempt = tickCount();
        bool wasLive = false;
        if (connection.open(serverUrl_, key_)) {
            // The host alone: a URL may carry the stream's key in its path.
            debugOutput("LiveOutput: connected to %s port %d", endpoint_.host.c_str(),
                        endpoint_.port);
            wasLive = true;
            // publish() returns true only when it ends because of a stop, which ends the loop;
            // false means the connection failed and a retry follows.
            if (publish(connection))
                break;
        }
        // Closing the queue keeps the recorder's tags from piling up while there is no connection;
        // publish() opens it again with restart().
        queue_.close();
        const LiveProblem problem = connection.problem();
        const std::string detail = connection.detail();
        connection.close();
        if (stopping_)
            break;
        // A connection that lasted SteadyConnectionMs from the start of its attempt counts as a
        // success, so the backoff restarts at 1 s instead of growing.
        if (wasLive && msSince(attempt) >= SteadyConnectionMs)
            failures = 0;
        const int wait = backoffSeconds(failures++);
        debugOutput("LiveOutput: %s (%s), next try in %d s",
                    wasLive ? "the connection failed" : "cannot connect", detail.c_str(), wait);
        {
            std::lock_guard lock(stateLock_);
            state_ = State::Reconnecting;
            problem_ = problem;
            detail_ = detail;
            // Kept as a tick count so status() can show the remaining wait: a 4 s wait set at tick
            // 1000 gives 5000.
            nextTryAt_ = tickCount() + std::uint32_t(wait) * 1000;
        }
        if (!waitUnlessStopped(std::int64_t(wait) * 1000))
            break;
        std::lock_guard lock(stateLock_);
        // Set to now so that status() reports 0 while the next attempt runs.
        nextTryAt_ = tickCount();
    }
    queue_.close();
    connection.close();
}

bool LiveOutput::publish(RtmpConnection& connection) {
    {
        std::lock_guard lock(stateLock_);
        ++connections_;
        rateWindowStart_ = tickCount();
        rateWindowBytes_ = 0;
        kbps_ = 0;
    }
    // Empties the queue and accepts tags again from the next key frame on, so the new connection
    // starts with one.
    queue_.restart();
    std::function<void()> requestKeyFrame;
    {
        std::lock_guard lock(stateLock_);
        requestKeyFrame = keyFrameRequest_;
    }
    // The callback is copied under the lock and called outside it, so it may call
    // setKeyFrameRequest() without deadlocking.
    if (requestKeyFrame)
        requestKeyFrame();
    setState(State::Live);

    // headersVersion_ is never negative, so the headers are always sent before the first tag; base
    // becomes the time of the first tag sent.
    std::int64_t sentHeaders = -1;
    std::int64_t base = -1;
    std::int64_t last = 0;
    LiveTagQueue::Tag tag;
    std::vector<std::uint8_t> videoHeader;
    std::vector<std::uint8_t> audioHeader;
    std::int64_t sentBefore = connection.bytesWritten();
    while (!stopping_) {
        // Sequence headers go first, and again whenever the recorder makes new ones.
        std::int64_t version;
        {
            std::lock_guard lock(headersLock_);
            version = headersVersion_;
            if (version != sentHeaders) {
                videoHeader = videoHeader_;
                audioHeader = audioHeader_;
            }
        }
        if (version != sentHeaders) {
            // Headers carry the time of the last tag sent (0 at the start), so a resend mid-stream
            // does not step back in time.
            if (!videoHeader.empty() &&
                !connection.writeTag(FlvTag::Video, last, videoHeader.data(),
                                     int(videoHeader.size())))
                return false;
            if (!audioHeader.empty() &&
                !connection.writeTag(FlvTag::Audio, last, audioHeader.data(),
                                     int(audioHeader.size())))
                return false;
            if (!connection.flush())
                return false;
            sentHeaders = version;
        }
        // The 200 ms timeout bounds how long a stop or new headers wait to be noticed.
        if (!queue_.pop(tag, 200ms))
            continue;
        if (base < 0)
            base = tag.timeMs;
        // Sound made before the connection's first key frame has no place on its time line.
        if (tag.timeMs < base)
            continue;
        // A first key frame at 81234 ms gives base 81234, so a tag at 81267 goes out at 33.
        last = tag.timeMs - base;
        if (!connection.writeTag(tag.type, last, tag.data.data(), int(tag.data.size())) ||
            !connection.flush())
            return false;
        // Counting from sentBefore includes any headers written since the previous tag in this
        // count.
        countSent(connection.bytesWritten() - sentBefore);
        sentBefore = connection.bytesWritten();
    }
    return true;
}
