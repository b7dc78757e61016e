// The command line and live streaming in the real program under Xvfb, with the test camera and
// microphone, publishing to a real RTMP server on the loopback (nginx with its RTMP module,
// started by the test): TernBox started with options does what they ask, a second start hands
// its options to the running TernBox, and the stream key appears in nothing TernBox printed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "MediaProbe.h"
#include "RtmpServer.h"
#include "WaitUntil.h"
#include "X11Probe.h"
#include "XSession.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The stream key stored for TernBox. The server waits for a publish under this name, and the last
// test searches every log and report for it, so it must be a string nothing else prints.
const std::string Key = "e2e-secret-9d41c7";

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Matches only direct entries, and the extension includes its dot (".flv_tmp"). The error_code
// overload turns a missing folder into an empty list instead of an exception, so the polls below
// can run before MyVideo exists.
std::vector<fs::path> filesWithExtension(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        if (entry.path().extension() == extension)
            found.push_back(entry.path());
    }
    return found;
}

// All tests share one RTMP server, one X session and one running TernBox in program_, so they
// depend on their order: the second test uses the program the first one starts, and the last one
// releases it.
class LiveSession : public ::testing::Test {
protected:
    // The server must start first because its URL goes into Tern.conf, and that file must exist
    // before any TernBox start reads it. The pid in the suffix keeps this process's channel apart
    // from other runs.
    static void SetUpTestSuite() {
        server_ = std::make_unique<RtmpServer>();
        ASSERT_TRUE(server_->started()) << server_->log();
        session_ = std::make_unique<XSession>("ternbox-live-e2e");
        ASSERT_TRUE(session_->start({{"TERNBOX_TEST_DEVICES", "1"},
                                     {"TERNBOX_DEBUG", "1"},
                                     {"TERNBOX_VCAM_SUFFIX", "_live" + std::to_string(getpid())}}))
            << "no X server could be started";
        // The stream's server and key as the record page stores them.
        fs::create_directories(session_->root() / "config" / "TernBox");
        std::ofstream(session_->root() / "config" / "TernBox" / "Tern.conf")
            << "[live]\nurl=" << server_->url() << "\nkey=" << Key << "\n";
    }

    // Torn down in reverse order of creation, so the program goes before the X server and the RTMP
    // server it uses.
    static void TearDownTestSuite() {
        program_.reset();
        session_.reset();
        server_.reset();
    }

    // A start of the program that is expected to end by itself; its exit code.
    static int runOnce(const std::vector<std::string>& arguments, const std::string& log) {
        // The executable is argv[0], and the options follow it in the order given.
        std::vector<std::string> argv{TERNBOX_EXE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto run = session_->startProgram(argv, log);
        // A program still running after 30 s gives -1, so a hang fails callers that expect 0.
        const auto code = run->wait(30s);
        return code ? *code : -1;
    }

    static fs::path myVideo() {
        return session_->root() / "home" / "Documents" / "TernBox" / "MyVideo";
    }

    // The main window is on the screen.
    static bool windowShown() {
        // Opens a new probe on each call, so the static polling lambdas need no shared connection.
        // Any viewable window named TernBox counts.
        X11Probe probe(session_->display());
        for (XID window : probe.windowsNamed("TernBox")) {
            if (probe.isViewable(window))
                return true;
        }
        return false;
    }

    // Only .log files directly in the session root are read. The logs named in startProgram and
    // runOnce are written there.
    static std::string everythingPrinted() {
        std::string text;
        for (const auto& entry : fs::directory_iterator(session_->root())) {
            if (entry.path().extension() == ".log")
                text += readText(entry.path());
        }
        return text;
    }

    static inline std::unique_ptr<RtmpServer> server_;
    static inline std::unique_ptr<XSession> session_;
    static inline std::unique_ptr<ChildProcess> program_;
};

// The same exit code 2 and usage text are expected for an unknown long option, a stray word and an
// unknown short option.
TEST_F(LiveSession, HelpVersionAndWrongOptions) {
    const RunResult help = runCommand({TERNBOX_EXE, "--help"}, environmentWith({}), 30s);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--open-camera", "--start-recording", "--stop-recording",
                               "--start-live", "--stop-live", "--minimize-to-tray", "--quit"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    const RunResult version = runCommand({TERNBOX_EXE, "--version"}, environmentWith({}), 30s);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, "TernBox 1.1.8\n");
    for (const char* wrong : {"--no-such-option", "stray-word", "-x"}) {
        const RunResult run = runCommand({TERNBOX_EXE, wrong}, environmentWith({}), 30s);
        EXPECT_EQ(run.exitCode, 2) << wrong;
        EXPECT_NE(run.output.find("Usage: ternbox [options]"), std::string::npos) << wrong;
    }
}

TEST_F(LiveSession, StartedToOpenTheCameraAndGoLiveItPublishes) {
    program_ =
        session_->startProgram({TERNBOX_EXE, "--open-camera", "--start-live"}, "ternbox.log");
    ASSERT_TRUE(program_->started());
    ASSERT_TRUE(server_->waitUntilPublishing(Key, 60s))
        << readText(session_->root() / "ternbox.log");

    // The playback URL is the server URL, then "/", then the key, which is the stream TernBox
    // publishes.
    const std::string stream = server_->url() + "/" + Key;
    const ProbedMedia media = probeMedia(stream);
    ASSERT_TRUE(media.first("video") && media.first("audio")) << media.output;
    EXPECT_EQ(*media.first("video"), (ProbedStream{"video", "h264", 640, 480}));
    EXPECT_EQ(*media.first("audio"), (ProbedStream{"audio", "aac", 0, 0, 44100, 2}));

    // The test camera's picture: red above, blue below.
    const RunResult decoded =
        runShell("timeout 60 ffmpeg -nostdin -v error -i " + shellQuoted(stream) +
                     " -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
                 90s);
    ASSERT_EQ(decoded.exitCode, 0);
    // One rgb24 frame is 640 * 480 * 3 = 921600 bytes.
    ASSERT_GE(decoded.output.size(), size_t(640 * 480 * 3));
    // Byte offset is (y * 640 + x) * 3. For example, (320, 100) gives 64320 * 3 = 192960, where R,
    // G and B follow.
    auto pixel = [&](int x, int y) {
        return reinterpret_cast<const std::uint8_t*>(decoded.output.data()) +
               (size_t(y) * 640 + size_t(x)) * 3;
    };
    // Row 100 lies in the red upper half and row 380 in the blue lower half. The loose bounds
    // leave room for H.264 and colour-conversion error.
    const std::uint8_t* top = pixel(320, 100);
    const std::uint8_t* bottom = pixel(320, 380);
    EXPECT_GT(top[0], 150);
    EXPECT_LT(top[2], 100);
    EXPECT_GT(bottom[2], 150);
    EXPECT_LT(bottom[0], 100);
}

// Each runOnce is a second start that must pass its options to program_ and exit 0 by itself.
TEST_F(LiveSession, ASecondStartHandsItsOptionsToTheRunningTernBox) {
    ASSERT_TRUE(program_ && program_->isRunning());
    EXPECT_EQ(runOnce({"--start-recording"}, "second-start-recording.log"), 0);
    // Exactly one .flv_tmp file means exactly one take is being written.
    ASSERT_TRUE(
        waitUntil([] { return filesWithExtension(myVideo(), ".flv_tmp").size() == 1; }, 20s));
    const fs::path take = filesWithExtension(myVideo(), ".flv_tmp").front();
    std::this_thread::sleep_for(3s);

    // Stopping the stream must not stop the take, so its size must still grow 2 s after the
    // publish ends.
    EXPECT_EQ(runOnce({"--stop-live"}, "second-stop-live.log"), 0);
    EXPECT_TRUE(waitUntil([] { return !server_->isPublishing(Key); }, 20s));
    // The take goes on without the stream.
    const auto size = fs::file_size(take);
    std::this_thread::sleep_for(2s);
    EXPECT_GT(fs::file_size(take), size);

    EXPECT_EQ(runOnce({"--stop-recording"}, "second-stop-recording.log"), 0);
    // A finished take is renamed from .flv_tmp to .flv, so the test waits for the new name and
    // expects the old one to be gone.
    fs::path saved = take;
    saved.replace_extension(".flv");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(saved); }, 20s));
    EXPECT_FALSE(fs::exists(take));
    const ProbedMedia media = probeMedia(saved);
    EXPECT_TRUE(media.first("video") && media.first("audio")) << media.output;
    // The take ran for 3 s before the stream stopped and 2 s after, plus the waits, so it should
    // last more than 4 s.
    EXPECT_GT(media.duration, 4.0);
    // Listed on the record page, and so in the stored list.
    EXPECT_TRUE(waitUntil(
        [&] {
            return readText(session_->root() / "config" / "TernBox" / "Tern.conf")
                       .find(saved.string()) != std::string::npos;
        },
        10s));

    // Live again from a second start that also sends the window to the tray, then the program
    // is asked to quit.
    ASSERT_TRUE(windowShown());
    // The window was checked as shown just before, so its disappearance can only come from
    // --minimize-to-tray.
    EXPECT_EQ(runOnce({"--start-live", "--minimize-to-tray"}, "second-start-live.log"), 0);
    EXPECT_TRUE(server_->waitUntilPublishing(Key, 30s));
    EXPECT_TRUE(waitUntil([] { return !windowShown(); }, 10s));
    // Hidden in the tray, TernBox must keep running until --quit.
    EXPECT_TRUE(program_->isRunning());
    EXPECT_EQ(runOnce({"--quit"}, "second-quit.log"), 0);
    const auto code = program_->wait(30s);
    ASSERT_TRUE(code) << "TernBox still runs after --quit";
    EXPECT_EQ(*code, 0);
    // Quitting must also end the publish on the server.
    EXPECT_TRUE(waitUntil([] { return !server_->isPublishing(Key); }, 20s));
}

TEST_F(LiveSession, TheKeyIsInNothingTernBoxPrintedAndItsFileIsPrivate) {
    program_.reset();
    const std::string printed = everythingPrinted();
    // A non-empty text keeps the search below from passing on nothing.
    EXPECT_GT(printed.size(), 0u);
    EXPECT_EQ(printed.find(Key), std::string::npos);
    // Nor in a crash report, should there be one.
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(
             session_->root() / "home" / "Documents" / "TernBox", ignored)) {
        // Recordings are skipped because they hold only media.
        if (entry.is_regular_file() && entry.path().extension() != ".flv")
            EXPECT_EQ(readText(entry.path()).find(Key), std::string::npos) << entry.path();
    }
    const fs::path settings = session_->root() / "config" / "TernBox" / "Tern.conf";
    struct stat info = {};
    ASSERT_EQ(::stat(settings.c_str(), &info), 0);
    // Only the owner may read or write the settings file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The key must still be stored there, so the file's private mode actually protects it.
    EXPECT_NE(readText(settings).find(Key), std::string::npos);
}

}  // namespace
