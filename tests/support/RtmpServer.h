#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"

// A real RTMP server for one test: nginx with its RTMP module, its own configuration in a
// folder of its own, listening on free ports of 127.0.0.1 only, one process (no master), killed
// with the test. Applications: "live" takes any stream; "guarded" takes only the key "letmein"
// (its publish check asks the server's own HTTP side). The HTTP side also reports the streams
// and drops publishers on request. A TLS front (nginx's stream module, a certificate made at
// start) serves the same applications as rtmps://.
class RtmpServer {
public:
    static constexpr const char* AcceptedKey = "letmein";

    // |start| false: an object that serves nothing (started() is false).
    explicit RtmpServer(bool start = true);
    ~RtmpServer();
    RtmpServer(const RtmpServer&) = delete;
    RtmpServer& operator=(const RtmpServer&) = delete;

    // False when nginx or its RTMP module is missing or would not start.
    bool started() const { return started_; }
    const std::string& log() const { return logText_; }
    int port() const { return port_; }
    pid_t pid() const { return process_ ? process_->pid() : -1; }
    // "rtmp://127.0.0.1:<port>/<application>"
    std::string url(const std::string& application = "live") const;
    // "rtmps://127.0.0.1:<TLS port>/<application>"; empty without the TLS front.
    std::string secureUrl(const std::string& application = "live") const;
    // The TLS front's certificate (self-signed, for the address 127.0.0.1), to trust.
    std::string certificate() const { return folder_.file("cert.pem").string(); }

    // SIGSTOP and SIGCONT: a server that stops reading, and comes back.
    void pause();
    void resume();
    // SIGKILL: the server is gone at once, its connections reset.
    void kill();
    // Starts it again on the same ports.
    bool restart();

    // True when the server reports |key| publishing in |application|.
    bool isPublishing(const std::string& key, const std::string& application = "live");
    bool waitUntilPublishing(const std::string& key, std::chrono::milliseconds timeout,
                             const std::string& application = "live");
    // The server closes the connection of whoever publishes |key|.
    bool dropPublisher(const std::string& key, const std::string& application = "live");

    // A free TCP port on 127.0.0.1 (free when asked).
    static int freePort();

private:
    bool launch();
    // A self-signed certificate for the TLS front; false without openssl or nginx's stream module.
    bool makeCertificate();
    std::string httpGet(const std::string& path);

    TempDir folder_{"ternbox-rtmp"};
    std::unique_ptr<ChildProcess> process_;
    std::string logText_;
    int port_ = 0;
    int httpPort_ = 0;
    int tlsPort_ = 0;
    bool started_ = false;
};
