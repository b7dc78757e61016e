/*
 * Runs nginx with its RTMP module as a child process for one test. The constructor picks free
 * loopback ports, makes a certificate when a TLS front is possible, and calls launch, which writes
 * nginx.conf into the temporary folder and polls the RTMP port until it accepts connections. Later
 * calls steer the process with signals, and the publish queries go through a small HTTP/1.0 client
 * to the server's /stat and /control locations.
 */
#include "RtmpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The constructor leaves started_ false when the binary or the RTMP module is missing at these
// paths.
constexpr const char* NginxBinary = "/usr/sbin/nginx";
constexpr const char* RtmpModule = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
constexpr const char* StreamModule = "/usr/lib/nginx/modules/ngx_stream_module.so";

// Returns a connected socket or -1; the two-second time-outs bound both the readiness probe in
// launch and every recv in httpGet.
int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout = {2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Binding to port 0 lets the kernel choose an unused port, which getsockname reads back; the
// socket closes at once, so the port is only free when asked, and 0 comes back when bind or
// getsockname fails.
int RtmpServer::freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

RtmpServer::RtmpServer(bool start) {
    if (!start || ::access(NginxBinary, X_OK) != 0 || ::access(RtmpModule, R_OK) != 0)
        return;
    // Another program may take a port between asking and listening: try a few pairs.
    const bool secure = makeCertificate();
    // Each of the three tries draws new ports, and launch runs only when they are positive and
    // distinct; without a certificate tlsPort_ is 0, which never equals the positive RTMP and HTTP
    // ports.
    for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
        port_ = freePort();
        httpPort_ = freePort();
        tlsPort_ = secure ? freePort() : 0;
        started_ = port_ > 0 && httpPort_ > 0 && port_ != httpPort_ && tlsPort_ != port_ &&
                   tlsPort_ != httpPort_ && launch();
    }
}

// Sends SIGCONT in case pause() left the process stopped before process_ goes with the object.
RtmpServer::~RtmpServer() {
    if (process_)
        resume();
}

std::string RtmpServer::url(const std::string& application) const {
    return "rtmp://127.0.0.1:" + std::to_string(port_) + "/" + application;
}

std::string RtmpServer::secureUrl(const std::string& application) const {
    if (tlsPort_ <= 0)
        return {};
    return "rtmps://127.0.0.1:" + std::to_string(tlsPort_) + "/" + application;
}

bool RtmpServer::makeCertificate() {
    if (::access(StreamModule, R_OK) != 0)
        return false;
    const RunResult made = runCommand(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
         "-keyout", folder_.file("key.pem").string(), "-out", folder_.file("cert.pem").string()},
        environmentWith({}), 60s);
    return made.exitCode == 0;
}

// daemon off and master_process off keep nginx a single foreground process, so the ChildProcess
// pid is the server itself and pause, resume and kill reach it directly.
bool RtmpServer::launch() {
    const std::string dir = folder_.path().string();
    const std::string http = "127.0.0.1:" + std::to_string(httpPort_);
    std::ofstream config(folder_.file("nginx.conf"));
    config << "load_module " << RtmpModule << ";\n";
    if (tlsPort_ > 0)
        config << "load_module " << StreamModule << ";\n"
               << "stream {\n  server {\n    listen 127.0.0.1:" << tlsPort_ << " ssl;\n"
               << "    ssl_certificate " << dir << "/cert.pem;\n"
               << "    ssl_certificate_key " << dir << "/key.pem;\n"
               << "    proxy_pass 127.0.0.1:" << port_ << ";\n  }\n}\n";
    // The guarded application's on_publish asks this server's own /publish location, which answers
    // 200 only when the name argument equals AcceptedKey and 403 otherwise.
    config << "daemon off;\nmaster_process off;\n"
           << "pid " << dir << "/nginx.pid;\n"
           << "error_log " << dir << "/error.log info;\n"
           << "events { worker_connections 64; }\n"
           << "rtmp {\n  server {\n    listen 127.0.0.1:" << port_ << ";\n"
           << "    application live { live on; }\n"
           << "    application guarded { live on; notify_method get; on_publish http://" << http
           << "/publish; }\n  }\n}\n"
           << "http {\n  access_log off;\n"
           << "  client_body_temp_path " << dir << "/body;\n  proxy_temp_path " << dir
           << "/proxy;\n"
           << "  fastcgi_temp_path " << dir << "/fastcgi;\n  uwsgi_temp_path " << dir << "/uwsgi;\n"
           << "  scgi_temp_path " << dir << "/scgi;\n"
           << "  server {\n    listen " << http << ";\n"
           << "    location /publish { if ($arg_name = \"" << AcceptedKey
           << "\") { return 200; } return 403; }\n"
           << "    location /stat { rtmp_stat all; }\n"
           << "    location /control { rtmp_control all; }\n  }\n}\n";
    // Closing flushes the file before nginx is started and reads it.
    config.close();
    ChildProcess::Options options;
    options.logPath = folder_.file("nginx.log").string();
    options.dieWithTest = true;
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{NginxBinary, "-p", dir, "-c", dir + "/nginx.conf", "-e",
                                 dir + "/error.log"},
        options);
    // Polls up to 100 times with 50 ms pauses, stopping early when nginx exits; a failed start
    // keeps the error log in logText_ for the test's message and drops the process.
    for (int i = 0; i < 100; ++i) {
        if (const int fd = connectLoopback(port_); fd >= 0) {
            ::close(fd);
            return true;
        }
        if (!process_->isRunning())
            break;
        std::this_thread::sleep_for(50ms);
    }
    std::ifstream errors(folder_.file("error.log"));
    logText_ = std::string(std::istreambuf_iterator<char>(errors), {});
    process_.reset();
    return false;
}

void RtmpServer::pause() {
    if (process_)
        process_->kill(SIGSTOP);
}

void RtmpServer::resume() {
    if (process_)
        process_->kill(SIGCONT);
}

// Waits up to five seconds for the process to end before dropping it, so restart does not launch
// beside a dying server.
void RtmpServer::kill() {
    if (!process_)
        return;
    process_->kill(SIGKILL);
    process_->wait(5s);
    process_.reset();
}

// Reuses the ports and folder from the first start; started_ then reflects only this new launch.
bool RtmpServer::restart() {
    kill();
    started_ = launch();
    return started_;
}

// HTTP/1.0 with Connection: close makes the server end the connection after its answer, so reading
// until recv returns 0 yields the whole response, status line and headers included; empty when
// connecting or sending fails, and MSG_NOSIGNAL keeps a closed connection from raising SIGPIPE.
std::string RtmpServer::httpGet(const std::string& path) {
    const int fd = connectLoopback(httpPort_);
    if (fd < 0)
        return {};
    const std::string request =
        "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string response;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[4096];
        // Bounded: the server closes after its answer, or the receive time-out ends the loop.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            response.append(buffer, size_t(n));
    }
    ::close(fd);
    return response;
}

bool RtmpServer::isPublishing(const std::string& key, const std::string& application) {
    // The statistics list every stream of an application with a <publishing/> mark.
    const std::string stats = httpGet("/stat");
    // A text search, not an XML parse: the first <name> equal to the application, then the first
    // equal to the key after it, and a <publishing/> mark before that stream's closing tag.
    const std::size_t app = stats.find("<name>" + application + "</name>");
    if (app == std::string::npos)
        return false;
    const std::size_t stream = stats.find("<name>" + key + "</name>", app);
    if (stream == std::string::npos)
        return false;
    const std::size_t end = stats.find("</stream>", stream);
    const std::size_t mark = stats.find("<publishing/>", stream);
    return mark != std::string::npos && mark < end;
}

bool RtmpServer::waitUntilPublishing(const std::string& key, std::chrono::milliseconds timeout,
                                     const std::string& application) {
    // Asks every 100 ms; a timeout of zero or less returns false without asking once.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (isPublishing(key, application))
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

bool RtmpServer::dropPublisher(const std::string& key, const std::string& application) {
    // An empty response from a failed connection, or any status but 200, gives false.
    const std::string response =
        httpGet("/control/drop/publisher?app=" + application + "&name=" + key);
    return response.find(" 200 ") != std::string::npos;
}
