#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct AVIOContext;

// What went wrong with a live connection, in the terms a user can act on.
enum class LiveProblem {
    None,
    BadUrl,             // not an rtmp:// or rtmps:// address
    HostNotFound,       // the server's name does not resolve
    ConnectionRefused,  // nothing listens on the server's port
    NoAnswer,           // the server stopped answering or reading
    ServerClosed,       // the server closed the connection
    PublishRefused,     // the server refused to take the stream (a wrong or busy key)
    SecureRefused,      // rtmps: the server's certificate was not trusted, or the stream refused
    Other,
};

// One RTMP publishing connection through FFmpeg's own protocol, written the FLV byte stream:
// the file header and the tags, each followed by its size, exactly as a recording holds them.
// Every call returns within the read/write time-out, or at once when |cancel| becomes true.
// The stream key never appears in what this class reports.
class RtmpConnection {
public:
    struct Endpoint {
        bool secure = false;
        std::string host;
        int port = 0;
        // The path after the host, without its slashes at either end ("live", "app/instance").
        std::string application;
    };

    // Waits at most this long for the server to take or answer anything.
    static constexpr int IoTimeoutMs = 5000;

    // |trustedCertificates|: a PEM file of the authorities an rtmps:// server's certificate must
    // come from; empty: the system's. The certificate must also name the server's host.
    RtmpConnection(const std::atomic<bool>& cancel, std::string trustedCertificates = {});
    ~RtmpConnection();
    RtmpConnection(const RtmpConnection&) = delete;
    RtmpConnection& operator=(const RtmpConnection&) = delete;

    // Scheme, host, port and application of an rtmp:// or rtmps:// URL; false for anything else.
    static bool parse(const std::string& serverUrl, Endpoint* endpoint);

    // Resolves, connects, publishes as |key| (the last path element after the URL's own) and
    // sends the FLV header. False with problem() set. The key travels as the stream's name, not
    // in the URL FFmpeg reports in its messages.
    bool open(const std::string& serverUrl, const std::string& key);
    // One tag: |type| 8 or 9, |timeMs| on this connection's time line, |body| the tag's data.
    bool writeTag(int type, std::int64_t timeMs, const std::uint8_t* body, int size);
    // Sends what is buffered. False with problem() set when the connection failed.
    bool flush();
    // Ends the connection; after a failure without waiting for the server.
    void close();

    bool isOpen() const { return io_ != nullptr; }
    LiveProblem problem() const { return problem_; }
    // FFmpeg's words for the last failure (never holding the key).
    const std::string& detail() const { return detail_; }
    std::int64_t bytesWritten() const { return bytesWritten_; }

private:
    static int interrupted(void* self);
    bool fail(int error, LiveProblem problem);

    const std::atomic<bool>& cancel_;
    const std::string trustedCertificates_;
    // Set after a failure, so that closing does not wait for a server that stopped answering.
    std::atomic<bool> abandon_{false};
    AVIOContext* io_ = nullptr;
    LiveProblem problem_ = LiveProblem::None;
    std::string detail_;
    std::int64_t bytesWritten_ = 0;
};
