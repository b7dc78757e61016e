/*
 * Publishes a live stream over RTMP or RTMPS through FFmpeg's avio layer as an FLV byte stream.
 * open parses and resolves the URL, sets FFmpeg's options and opens the connection with an
 * interrupt callback tied to the caller's cancel flag and the connection's own abandon flag, then
 * writes the FLV header. writeTag appends tags and flush pushes them out, sorting failures into
 * LiveProblem values. fail records the problem and sets abandon_, which makes any later blocking
 * FFmpeg call return at once.
 */
#include "RtmpConnection.h"

#include <netdb.h>
#include <sys/socket.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <utility>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include "BigEndian.h"
#include "DebugOutput.h"

namespace {

constexpr int DefaultRtmpPort = 1935;
constexpr int DefaultRtmpsPort = 443;
// Small enough that a server that stops reading shows within seconds, large enough for the
// round trip of a distant server at a few megabits a second.
constexpr int SendBufferBytes = 256 * 1024;

// Used only to match the scheme; host and application keep the URL's own case.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string errorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

}  // namespace

RtmpConnection::RtmpConnection(const std::atomic<bool>& cancel, std::string trustedCertificates)
    : cancel_(cancel), trustedCertificates_(std::move(trustedCertificates)) {
    // FFmpeg's network layer is set up once per process.
    static std::once_flag networkReady;
    std::call_once(networkReady, [] { avformat_network_init(); });
}

RtmpConnection::~RtmpConnection() {
    close();
}

bool RtmpConnection::parse(const std::string& serverUrl, Endpoint* endpoint) {
    Endpoint parsed;
    const std::string url = lower(serverUrl);
    std::size_t at;
    if (url.rfind("rtmp://", 0) == 0) {
        at = 7;
    } else if (url.rfind("rtmps://", 0) == 0) {
        parsed.secure = true;
        at = 8;
    } else {
        return false;
    }
    // Whitespace anywhere rejects the URL.
    if (serverUrl.find_first_of(" \t\r\n") != std::string::npos)
        return false;
    const std::size_t slash = serverUrl.find('/', at);
    if (slash == std::string::npos)
        return false;
    parsed.application = serverUrl.substr(slash + 1);
    while (!parsed.application.empty() && parsed.application.back() == '/')
        parsed.application.pop_back();
    // The application's name follows the host: without it the server cannot place the stream.
    if (parsed.application.empty() || parsed.application.front() == '/')
        return false;
    std::string authority = serverUrl.substr(at, slash - at);
    // Everything up to the last '@' is user information and is dropped.
    if (const std::size_t user = authority.rfind('@'); user != std::string::npos)
        authority.erase(0, user + 1);
    std::string port;
    // A bracketed address such as "[::1]:1936" gives host "::1" and port "1936"; anything other
    // than ':' after ']' is rejected.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        parsed.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return false;
            port = authority.substr(close + 2);
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        // Without a colon, substr takes the whole authority as the host.
        parsed.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            port = authority.substr(colon + 1);
    }
    if (parsed.host.empty())
        return false;
    parsed.port = parsed.secure ? DefaultRtmpsPort : DefaultRtmpPort;
    if (!port.empty()) {
        // At most five digits keeps stoi from overflowing; "99999" passes this and fails the range
        // check, as does "0".
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit))
            return false;
        parsed.port = std::stoi(port);
        if (parsed.port < 1 || parsed.port > 65535)
            return false;
    }
    if (endpoint)
        *endpoint = parsed;
    return true;
}

// FFmpeg polls this during blocking I/O; returning 1 makes the pending call give up.
int RtmpConnection::interrupted(void* self) {
    auto* connection = static_cast<RtmpConnection*>(self);
    return connection->cancel_.load() || connection->abandon_.load() ? 1 : 0;
}

// Always false, so callers can return its result directly.
bool RtmpConnection::fail(int error, LiveProblem problem) {
    problem_ = problem;
    detail_ = errorText(error);
    abandon_ = true;
    return false;
}

bool RtmpConnection::open(const std::string& serverUrl, const std::string& key) {
    // The old connection is closed before the state is reset, since closing may set abandon_.
    close();
    problem_ = LiveProblem::None;
    detail_.clear();
    bytesWritten_ = 0;
    abandon_ = false;

    Endpoint endpoint;
    if (!parse(serverUrl, &endpoint))
        return fail(AVERROR(EINVAL), LiveProblem::BadUrl);

    // Resolved here first: FFmpeg reports a name that does not resolve as a plain I/O error.
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    // Only the result is used; FFmpeg resolves the name again when it connects.
    const int resolved = ::getaddrinfo(endpoint.host.c_str(), nullptr, &hints, &addresses);
    if (addresses)
        ::freeaddrinfo(addresses);
    if (resolved != 0) {
        problem_ = LiveProblem::HostNotFound;
        detail_ = ::gai_strerror(resolved);
        return false;
    }

    AVDictionary* options = nullptr;
    // rw_timeout is in microseconds: 5000 ms gives 5000000.
    av_dict_set_int(&options, "rw_timeout", std::int64_t(IoTimeoutMs) * 1000, 0);
    av_dict_set_int(&options, "send_buffer_size", SendBufferBytes, 0);
    av_dict_set(&options, "protocol_whitelist", "rtmp,rtmps,tcp,tls", 0);
    // rtmps:// talks to the server it names only: its certificate is checked, host included.
    if (endpoint.secure) {
        av_dict_set(&options, "tls_verify", "1", 0);
        if (!trustedCertificates_.empty())
            av_dict_set(&options, "ca_file", trustedCertificates_.c_str(), 0);
    }
    // The key is the stream's name: the URL FFmpeg sees (and may print) is the server's alone.
    std::string stream = key;
    // With no key, the last element of the application becomes the stream: "live/abc" publishes
    // stream "abc" in application "live", while "live" alone sends no play path.
    if (key.empty()) {
        // A URL that carries its stream's name itself.
        const std::size_t last = endpoint.application.rfind('/');
        if (last != std::string::npos) {
            stream = endpoint.application.substr(last + 1);
            endpoint.application.erase(last);
        }
    }
    // The scheme and authority are taken from serverUrl as given, up to the first slash after
    // "://", so case, user information and port are kept while trailing slashes and a stream name
    // taken from the path are left out.
    const std::size_t hostEnd = serverUrl.find('/', serverUrl.find("://") + 3);
    const std::string url = serverUrl.substr(0, hostEnd) + '/' + endpoint.application;
    av_dict_set(&options, "rtmp_app", endpoint.application.c_str(), 0);
    if (!stream.empty())
        av_dict_set(&options, "rtmp_playpath", stream.c_str(), 0);
    const AVIOInterruptCB interrupt = {&RtmpConnection::interrupted, this};
    // The interrupt callback lets cancel_ or abandon_ cut the connect short.
    const int opened = avio_open2(&io_, url.c_str(), AVIO_FLAG_WRITE, &interrupt, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // Cleared so isOpen() is false after a failed open.
        io_ = nullptr;
        switch (opened) {
            case AVERROR(ECONNREFUSED):
                return fail(opened, LiveProblem::ConnectionRefused);
            case AVERROR(ETIMEDOUT):
                return fail(opened, LiveProblem::NoAnswer);
            case AVERROR(EHOSTUNREACH):
            case AVERROR(ENETUNREACH):
            // AVERROR_EXIT is FFmpeg's result when the interrupt callback stopped the call.
            case AVERROR_EXIT:
                return fail(opened, LiveProblem::Other);
            default:
                // Connected, and then turned away: the server answered "no" to the stream, or,
                // over TLS, its certificate was not one to trust.
                return fail(opened, endpoint.secure ? LiveProblem::SecureRefused
                                                    : LiveProblem::PublishRefused);
        }
    }

    // The FLV header, with the zero size of the tag before the first.
    const std::uint8_t header[13] = {'F', 'L', 'V', 0x01, 0x05, 0, 0, 0, 9, 0, 0, 0, 0};
    avio_write(io_, header, sizeof header);
    // Counts bytes handed to avio, not bytes the server confirmed.
    bytesWritten_ += sizeof header;
    return flush();
}

bool RtmpConnection::writeTag(int type, std::int64_t timeMs, const std::uint8_t* body, int size) {
    // Without a connection the result is false; an empty or negative size writes nothing and
    // returns true.
    if (!io_ || size <= 0)
        return io_ != nullptr;
    std::uint8_t head[11];
    head[0] = std::uint8_t(type);
    putU24(head + 1, std::uint32_t(size));
    // Negative times clamp to 0. The header holds the type, the 24-bit size, the time's low 24
    // bits then its top 8, and a zero stream id: 20000000 ms is written as 0x312D00 then 0x01.
    const auto ts = std::uint32_t(std::max<std::int64_t>(0, timeMs));
    putU24(head + 4, ts & 0xFFFFFF);
    head[7] = std::uint8_t(ts >> 24);
    putU24(head + 8, 0);
    std::uint8_t tail[4];
    // The size that follows a tag counts its 11-byte header: a 100-byte body is followed by 111.
    putU32(tail, std::uint32_t(size) + 11);
    avio_write(io_, head, sizeof head);
    avio_write(io_, body, size);
    avio_write(io_, tail, sizeof tail);
    bytesWritten_ += std::int64_t(sizeof head) + size + std::int64_t(sizeof tail);
    // Only an error avio already recorded triggers a flush, which turns it into a problem;
    // otherwise the data stays buffered for the next flush.
    if (io_->error < 0)
        return flush();
    return true;
}

bool RtmpConnection::flush() {
    if (!io_)
        return false;
    avio_flush(io_);
    const int error = io_->error;
    if (error >= 0)
        return true;
    // Timeouts mean the server stopped reading; a broken pipe, reset or end of file mean it closed
    // the connection.
    switch (error) {
        case AVERROR(ETIMEDOUT):
        case AVERROR(EAGAIN):
            return fail(error, LiveProblem::NoAnswer);
        case AVERROR(EPIPE):
        case AVERROR(ECONNRESET):
        case AVERROR_EOF:
            return fail(error, LiveProblem::ServerClosed);
        default:
            return fail(error, LiveProblem::Other);
    }
}

void RtmpConnection::close() {
    if (!io_)
        return;
    // A connection that failed is dropped at once; a sound one says goodbye to the server.
    if (io_->error < 0)
        abandon_ = true;
    // avio_closep also sets io_ to null, so isOpen() turns false.
    avio_closep(&io_);
}
