// The live output on a running pump, publishing to a real RTMP server on the loopback (nginx
// with its RTMP module, started by the test), through the recorder's one encoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "FlvRecordOutput.h"
#include "FlvTestSupport.h"
#include "FramePump.h"
#include "LiveOutput.h"
#include "MediaProbe.h"
#include "PipelineTestSupport.h"
#include "RtmpServer.h"
#include "TestDevices.h"
#include "WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using State = LiveOutput::State;

constexpr int Fps = 15;
const std::string Key = "stream-key-7f3a";

// One RGB pixel of the first frame ffmpeg decodes from |url|, at (x, y) from the top left.
std::vector<int> decodedPixel(const std::string& url, int x, int y) {
    const RunResult decoded =
        runShell("timeout 60 ffmpeg -nostdin -v error -i " + shellQuoted(url) +
                     " -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
                 90s);
    const size_t at = (size_t(y) * 640 + size_t(x)) * 3;
    if (decoded.exitCode != 0 || decoded.output.size() < 640 * 480 * 3)
        return {};
    const auto* p = reinterpret_cast<const std::uint8_t*>(decoded.output.data() + at);
    return {p[0], p[1], p[2]};
}

// The MD5 of every video packet of |input| in order, as ffmpeg copies them.
std::vector<std::string> videoPacketHashes(const std::string& input) {
    const RunResult out = runShell(
        "ffmpeg -nostdin -v error -i " + shellQuoted(input) + " -map 0:v:0 -c copy -f framemd5 -",
        120s);
    std::vector<std::string> hashes;
    std::istringstream lines(out.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

// Fills |source| with fresh noise fifteen times a second while it lives: a picture that costs
// the encoder its whole bit rate, as a busy camera does.
class NoiseFeeder {
public:
    // The worker thread starts in this initializer, so it relies on done_ being declared before
    // thread_: done_ is already false when the thread first reads it.
    explicit NoiseFeeder(ColourSource& source)
        : thread_([this, &source] {
            std::vector<std::uint8_t> frame(640 * 480 * 4);
            // A fixed seed gives the same noise sequence on every run.
            std::uint32_t state = 12345;
            while (!done_) {
                for (auto& byte : frame) {
                    // This is a linear congruential step that wraps modulo 2^32. Only the top byte
                    // is kept, because the low bits of such a generator repeat with short periods.
                    state = state * 1664525u + 1013904223u;
                    byte = std::uint8_t(state >> 24);
                }
                // Each frame is 640×480×4 = 1,228,800 bytes, refilled completely before every
                // hand-off.
                source.setFrame(frame.data(), int(frame.size()));
                // 66 ms is about 1000 / Fps, so roughly one new picture reaches each pump tick.
                std::this_thread::sleep_for(66ms);
            }
        }) {}
    // The thread only sees done_ after its current fill and sleep finish, so destruction can take
    // up to about one frame period.
    ~NoiseFeeder() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class LiveOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // server_ has been built and started as a member before SetUp runs. Its log is printed
        // when it failed to come up.
        ASSERT_TRUE(server_.started()) << "nginx with its RTMP module: " << server_.log();
        ASSERT_TRUE(TestDevices::Register());
        // The process id in the name keeps test processes running at the same time from
        // registering the same microphone.
        ASSERT_TRUE(
            TestDevices::AddMicrophone("Live Microphone " + std::to_string(getpid()), 440, 0.5));
    }
    // The order matters here. The live output stops consuming first. The recorder then leaves the
    // pump before its sink is cleared and it is destroyed, so the pump never calls a destroyed
    // output. The pump stops last.
    void TearDown() override {
        live_.stop();
        if (output_) {
            colour_.pump.removeOutput(output_.get());
            output_->setTagSink(nullptr);
            output_.reset();
        }
        colour_.pump.stop();
        TestDevices::RemoveAll();
    }

    // The pump encodes for the live output (and into |file| when given) and the output starts.
    void startEncoding(const fs::path& file = {}) {
        colour_.pump.start();
        // A null path when no file is given means the recorder only encodes for the live output.
        output_ = std::make_unique<FlvRecordOutput>(
            file.empty() ? nullptr : flvtest::wide(file).c_str(), Fps,
            FlvRecordOutput::RecordAudio | FlvRecordOutput::RecordVideo);
        ASSERT_TRUE(output_->start());
        // The sink is attached only after the recorder started, and the recorder joins the pump
        // last, so tags flow only once everything is wired.
        output_->setTagSink(&live_);
        // The lambda holds the recorder's raw pointer. It stays valid because the recorder is
        // reset only after the sink is cleared.
        live_.setKeyFrameRequest([out = output_.get()] { out->requestKeyFrame(); });
        colour_.pump.addOutput(output_.get());
    }

    // Polls the live status until it reaches |state|. Returns false if |timeout| passes first.
    bool waitForState(State state, std::chrono::milliseconds timeout) {
        return waitUntil([&] { return live_.status().state == state; }, timeout);
    }

    // Declared first, so the server outlives the pump and the live output, which are destroyed
    // before it.
    RtmpServer server_;
    // Red over the whole canvas.
    ColourPump colour_{Fps, 30, 30, 220};
    LiveOutput live_;
    // Declared after live_, so the recorder is destroyed before the live output it feeds.
    std::unique_ptr<FlvRecordOutput> output_;
};

TEST_F(LiveOutputTest, PublishesTheEncodedPictureAndSound) {
    startEncoding();
    ASSERT_TRUE(live_.start(server_.url(), Key));
    ASSERT_TRUE(server_.waitUntilPublishing(Key, 15s));
    EXPECT_EQ(live_.status().state, State::Live);

    const std::string stream = server_.url() + "/" + Key;
    const ProbedMedia media = probeMedia(stream);
    ASSERT_TRUE(media.read) << media.output;
    ASSERT_NE(media.first("video"), nullptr) << media.output;
    ASSERT_NE(media.first("audio"), nullptr) << media.output;
    // The stream must carry the canvas size and the encoder's codecs, checked as the server passes
    // them on.
    EXPECT_EQ(*media.first("video"), (ProbedStream{"video", "h264", 640, 480}));
    EXPECT_EQ(*media.first("audio"), (ProbedStream{"audio", "aac", 0, 0, 44100, 2}));

    const std::vector<int> pixel = decodedPixel(stream, 320, 240);
    ASSERT_EQ(pixel.size(), 3u);
    // A tolerance of 16 per channel absorbs the loss from lossy encoding of a flat colour.
    EXPECT_NEAR(pixel[0], 220, 16);
    EXPECT_NEAR(pixel[1], 30, 16);
    EXPECT_NEAR(pixel[2], 30, 16);

    const LiveOutput::Status status = live_.status();
    EXPECT_EQ(status.state, State::Live);
    // The bounds check that real media flowed for at least a second over exactly one connection,
    // with nothing dropped.
    EXPECT_GT(status.bytesSent, 50000);
    EXPECT_GT(status.kbps, 100);
    EXPECT_LT(status.kbps, 3000);
    EXPECT_GE(status.liveMs, 1000);
    EXPECT_EQ(status.framesDropped, 0);
    EXPECT_EQ(status.connections, 1);

    // stop() is synchronous, so the state reads Stopped right away. The server notices the end of
    // publishing only later, hence the wait.
    live_.stop();
    EXPECT_EQ(live_.status().state, State::Stopped);
    EXPECT_EQ(live_.status().problem, LiveProblem::None);
    EXPECT_TRUE(waitUntil([&] { return !server_.isPublishing(Key); }, 10s));
}

TEST_F(LiveOutputTest, PublishesOverTlsToATrustedServerOnly) {
    const std::string secure = server_.secureUrl();
    // An empty secure URL means the server was started without its TLS front.
    ASSERT_FALSE(secure.empty()) << "no TLS front: openssl and nginx's stream module";
    startEncoding();
    // The test server's certificate is its own: trusted neither by the system nor by default.
    ASSERT_TRUE(live_.start(secure, Key));
    // An untrusted certificate is treated as a retryable failure: the output keeps retrying
    // instead of stopping.
    EXPECT_TRUE(waitForState(State::Reconnecting, 15s));
    EXPECT_EQ(live_.status().problem, LiveProblem::SecureRefused);
    EXPECT_FALSE(server_.isPublishing(Key));
    live_.stop();

    // After the server's own certificate is trusted, the same URL and key publish.
    live_.setTrustedCertificates(server_.certificate());
    ASSERT_TRUE(live_.start(secure, Key));
    ASSERT_TRUE(server_.waitUntilPublishing(Key, 15s))
        << int(live_.status().problem) << " " << live_.status().detail;
    EXPECT_EQ(live_.status().state, State::Live);
    const ProbedMedia media = probeMedia(server_.url() + "/" + Key);
    ASSERT_NE(media.first("video"), nullptr) << media.output;
    EXPECT_EQ(*media.first("video"), (ProbedStream{"video", "h264", 640, 480}));
}

TEST_F(LiveOutputTest, ComesBackWhenTheServerIsKilledAndRestarted) {
    startEncoding();
    ASSERT_TRUE(live_.start(server_.url(), Key));
    ASSERT_TRUE(server_.waitUntilPublishing(Key, 15s));

    server_.kill();
    ASSERT_TRUE(waitForState(State::Reconnecting, 15s));
    // The extra wait lets retries run against the dead server, so the status shows a backoff
    // rather than the first failure.
    std::this_thread::sleep_for(3s);
    const LiveOutput::Status waiting = live_.status();
    EXPECT_EQ(waiting.state, State::Reconnecting);
    EXPECT_TRUE(waiting.problem == LiveProblem::ConnectionRefused ||
                waiting.problem == LiveProblem::ServerClosed)
        << int(waiting.problem);
    // Whatever the retry count, the wait never exceeds the backoff cap.
    EXPECT_LE(waiting.nextTryMs, LiveOutput::MaxBackoffSeconds * 1000);

    ASSERT_TRUE(server_.restart()) << server_.log();
    const auto restarted = Clock::now();
    ASSERT_TRUE(server_.waitUntilPublishing(Key, 15s));
    // Recovery must fit within one capped backoff plus connection time.
    EXPECT_LT(Clock::now() - restarted, 15s);
    EXPECT_TRUE(waitForState(State::Live, 5s));
    EXPECT_GE(live_.status().connections, 2);
    // The new connection starts with its headers and a key frame: it decodes from the start.
    const ProbedMedia media = probeMedia(server_.url() + "/" + Key);
    ASSERT_NE(media.first("video"), nullptr) << media.output;
    EXPECT_EQ(media.first("video")->width, 640);
}

TEST_F(LiveOutputTest, ADroppedConnectionIsTakenUpAgain) {
    startEncoding();
    ASSERT_TRUE(live_.start(server_.url(), Key));
    ASSERT_TRUE(server_.waitUntilPublishing(Key, 15s));
    ASSERT_TRUE(server_.dropPublisher(Key));
    ASSERT_TRUE(waitForState(State::Reconnecting, 10s));
    EXPECT_EQ(live_.status().problem, LiveProblem::ServerClosed);
    ASSERT_TRUE(waitForState(State::Live, 10s));
    EXPECT_TRUE(server_.waitUntilPublishing(Key, 10s));
    // Exactly one reconnection: the drop is not followed by extra attempts.
    EXPECT_EQ(live_.status().connections, 2);
}

// A server that stops reading: the pump keeps its rate, the recording is whole, the queue
// holds its bound, and the stream comes back when the server does.
TEST_F(LiveOutputTest, AStoppedServerNeitherSlowsThePumpNorTheRecording) {
    TempDir folder;
    const fs::path take = folder.file("take.flv");
    // Noise is fed before encoding starts, so every frame costs the full bit rate.
    NoiseFeeder noise(colour_.source);
    startEncoding(take);
    ASSERT_TRUE(live_.start(server_.url(), Key));
    ASSERT_TRUE(server_.waitUntilPublishing(Key, 15s));

    const FramePump::TickStats before = colour_.pump.tickStats();
    const auto paused = Clock::now();
    // The 12 s pause is longer than the five-second write timeout, so the output must either time
    // out and reconnect or drop frames.
    server_.pause();
    std::this_thread::sleep_for(12s);
    const FramePump::TickStats after = colour_.pump.tickStats();
    const double seconds = std::chrono::duration<double>(Clock::now() - paused).count();
    const LiveOutput::Status stalled = live_.status();
    server_.resume();

    // Expected tick rate: 15 per second within 1.5, measured over the whole pause.
    EXPECT_NEAR(double(after.ticks - before.ticks) / seconds, Fps, 1.5);
    EXPECT_LE(after.lateTicks - before.lateTicks, 3u);
    // Writes time out after five seconds; the output then tries again.
    EXPECT_TRUE(stalled.state == State::Reconnecting || stalled.framesDropped > 0)
        << int(stalled.state);
    // 2 << 20 is 2 MiB.
    EXPECT_LT(stalled.queuePeakBytes, std::size_t(2) << 20);
    std::cout << "queue peak while the server was stopped: " << stalled.queuePeakBytes
              << " bytes; frames dropped: " << stalled.framesDropped << "\n";

    ASSERT_TRUE(server_.waitUntilPublishing(Key, 20s));
    EXPECT_TRUE(waitForState(State::Live, 20s));
    colour_.pump.removeOutput(output_.get());
    output_->setTagSink(nullptr);
    live_.stop();
    // Resetting the recorder closes the take, so the parser reads a finished file.
    output_.reset();

    // About one frame a tick, none lost to the network's trouble.
    const flvtest::FlvFile f = flvtest::parseFlv(take);
    // Tag type 9 is FLV video. One of those tags is not counted as a frame.
    const int frames = flvtest::countTags(f, 9) - 1;
    // For example, a 12 s pause at 15 fps needs more than 170 frames.
    EXPECT_GT(frames, int(seconds * Fps) - 10);
    const RunResult decode = runShell(
        "ffmpeg -nostdin -v error -i " + shellQuoted(take.string()) + " -f null - 2>&1", 300s);
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "");
}

// Recording and streaming together: what the server passes on is a run of the take's packets.
TEST_F(LiveOutputTest, TheStreamCarriesTheFramesOfTheTake) {
    TempDir folder;
    const fs::path take = folder.file("take.flv");
    const fs::path copy = folder.file("stream.flv");
    startEncoding(take);
    ASSERT_TRUE(live_.start(server_.url(), Key));
    ASSERT_TRUE(server_.waitUntilPublishing(Key, 15s));
    // Copies three seconds of what the server relays, without re-encoding, so the packets stay
    // byte-identical.
    const RunResult copied = runShell("timeout 60 ffmpeg -nostdin -v error -i " +
                                          shellQuoted(server_.url() + "/" + Key) +
                                          " -c copy -t 3 -y " + shellQuoted(copy.string()),
                                      90s);
    ASSERT_EQ(copied.exitCode, 0) << copied.output;
    // The recording stops and is closed before hashing. The live output keeps running until
    // TearDown.
    colour_.pump.removeOutput(output_.get());
    output_->setTagSink(nullptr);
    output_.reset();

    const std::vector<std::string> recorded = videoPacketHashes(take.string());
    const std::vector<std::string> streamed = videoPacketHashes(copy.string());
    // 30 packets is about two seconds at 15 fps, enough that a match is not accidental.
    ASSERT_GE(streamed.size(), 30u);
    // std::search looks for the streamed hashes as one contiguous, in-order run inside the
    // recording.
    const auto at = std::search(recorded.begin(), recorded.end(), streamed.begin(), streamed.end());
    EXPECT_NE(at, recorded.end()) << streamed.size() << " streamed packets, " << recorded.size()
                                  << " recorded";
}

struct FaultCase {
    std::string name;
    // "@" stands for the server's address, "#" for a port nothing listens on.
    std::string url;
    std::string key;
    // The value start() must return for this URL and key.
    bool starts;
    // State and problem the status must reach within 20 s.
    State state;
    LiveProblem problem;
};

// Names the case in test listings.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

// Each fault case gets a fresh server, pump and live output from the fixture.
class LiveOutputFaults : public LiveOutputTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(LiveOutputFaults, ShowClearly) {
    const FaultCase& c = GetParam();
    std::string url = c.url;
    // Only the first placeholder of each kind is replaced.
    if (const size_t at = url.find('@'); at != std::string::npos)
        url.replace(at, 1, "127.0.0.1:" + std::to_string(server_.port()));
    if (const size_t at = url.find('#'); at != std::string::npos)
        url.replace(at, 1, "127.0.0.1:" + std::to_string(RtmpServer::freePort()));
    startEncoding();
    const FramePump::TickStats before = colour_.pump.tickStats();
    // start() rejects a malformed URL at once. For other faults it returns true and reports the
    // trouble through the status.
    EXPECT_EQ(live_.start(url, c.key), c.starts);
    EXPECT_TRUE(waitUntil(
        [&] {
            const LiveOutput::Status s = live_.status();
            return s.state == c.state && s.problem == c.problem;
        },
        20s))
        << "state " << int(live_.status().state) << ", problem " << int(live_.status().problem)
        << " (" << live_.status().detail << ")";
    if (c.state == State::Reconnecting) {
        EXPECT_GT(live_.status().nextTryMs, 0);
        // The stream key must never leak into the error detail. All the reconnecting cases use
        // non-empty keys, so find() is meaningful here.
        EXPECT_EQ(live_.status().detail.find(c.key), std::string::npos);
    }
    const auto stopping = Clock::now();
    live_.stop();
    // stop() must return within 2 s even while a connection attempt is pending.
    EXPECT_LT(Clock::now() - stopping, 2s);
    EXPECT_EQ(live_.status().state, State::Stopped);
    // The pump went on at its pace throughout.
    const FramePump::TickStats after = colour_.pump.tickStats();
    // A failing connection must not delay the pump's ticks.
    EXPECT_LE(after.lateTicks - before.lateTicks, 3u);
}

// The lambda gives each case its name in test listings.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveOutputFaults,
    ::testing::Values(
        FaultCase{"NotRtmp", "http://@/live", Key, false, State::Stopped, LiveProblem::BadUrl},
        FaultCase{"NoApplication", "rtmp://@/", Key, false, State::Stopped, LiveProblem::BadUrl},
        FaultCase{"HostDoesNotResolve", "rtmp://no-such-host.invalid/live", Key, true,
                  State::Reconnecting, LiveProblem::HostNotFound},
        FaultCase{"PortRefuses", "rtmp://#/live", Key, true, State::Reconnecting,
                  LiveProblem::ConnectionRefused},
        FaultCase{"KeyRefused", "rtmp://@/guarded", "wrong-key", true, State::Reconnecting,
                  LiveProblem::PublishRefused},
        FaultCase{"KeyAccepted", "rtmp://@/guarded/", RtmpServer::AcceptedKey, true, State::Live,
                  LiveProblem::None},
        FaultCase{"KeyInTheUrl", std::string("rtmp://@/guarded/") + RtmpServer::AcceptedKey, "",
                  true, State::Live, LiveProblem::None}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(LiveOutputBackoff, DoublesUpToTenSeconds) {
    // For example, the fifth failure would wait 16 s by doubling, but the cap holds it at 10 s.
    const std::vector<int> waits = {1, 2, 4, 8, 10, 10, 10};
    for (size_t failures = 0; failures < waits.size(); ++failures)
        EXPECT_EQ(LiveOutput::backoffSeconds(int(failures)), waits[failures]) << failures;
}

TEST(LiveOutputUrl, ServerAndApplication) {
    RtmpConnection::Endpoint e;
    // The scheme is matched case-insensitively. rtmps defaults to port 443, and a trailing slash
    // is dropped from the application.
    ASSERT_TRUE(RtmpConnection::parse("RTMPS://a.example/app/", &e));
    EXPECT_TRUE(e.secure);
    EXPECT_EQ(e.host, "a.example");
    EXPECT_EQ(e.port, 443);
    EXPECT_EQ(e.application, "app");
    // User info before '@' is ignored, IPv6 hosts come without brackets, and the application keeps
    // every path segment after the host.
    ASSERT_TRUE(RtmpConnection::parse("rtmp://user@[::1]:1936/live/instance", &e));
    EXPECT_FALSE(e.secure);
    EXPECT_EQ(e.host, "::1");
    EXPECT_EQ(e.port, 1936);
    EXPECT_EQ(e.application, "live/instance");
    for (const char* bad : {"", "rtmp://", "rtmp:///live", "rtmp://host", "rtmp://host/",
                            "rtmp://host//x", "rtmp://host:0/live", "rtmp://host:99999/live",
                            "rtmp://host:x/live", "file:///etc/passwd", "rtmp://ho st/live"})
        EXPECT_FALSE(RtmpConnection::parse(bad, nullptr)) << bad;
}

}  // namespace
