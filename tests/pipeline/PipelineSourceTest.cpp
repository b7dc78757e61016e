// The camera, media file and slideshow sources on their real libraries: a test camera of the
// in-process device provider, media files made with ffmpeg and pictures drawn at test time.
#include <glib.h>
#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <fstream>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <thread>

#include "CameraSource.h"
#include "FrameCopies.h"
#include "FramePump.h"
#include "PicFileSource.h"
#include "PipelineTestSupport.h"
#include "ProgramFolder.h"
#include "TempDir.h"
#include "TestCameraIndex.h"
#include "TestDevices.h"
#include "VideoFileSource.h"
#include "WideString.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 30s;

// Runs the thread's default GLib main context (where playback notices arrive) until |done|.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(2ms);
    }
    return true;
}

bool frameReady(VideoSource& source) {
    std::lock_guard lock(source.frameMutex());
    return source.isFrameReady();
}

// Blue, green, red of the pixel at (x, y) counted from the picture's top.
cv::Vec3b pixelAt(VideoSource& source, int x, int y) {
    std::lock_guard lock(source.frameMutex());
    const std::uint8_t* p =
        source.frameData() + (std::size_t(source.height() - 1 - y) * source.width() + x) * 4;
    return {p[0], p[1], p[2]};
}

// A folder of this process for media and pictures.
class SourceFolder : public ::testing::Test {
protected:
    // A clip of |seconds| with a test picture and a tone.
    std::string makeClip(const std::string& name, int seconds) {
        const fs::path path = folder_.file(name);
        const std::string command =
            "ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=320x240:rate=15 -f lavfi -i "
            "sine=frequency=440:sample_rate=44100 -t " +
            std::to_string(seconds) + " -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" +
            path.string() + "'";
        return std::system(command.c_str()) == 0 ? path.string() : std::string();
    }

    std::string drawPicture(const std::string& name, const cv::Scalar& colour) {
        const fs::path path = folder_.file(name);
        cv::Mat picture(240, 320, CV_8UC3, colour);
        return cv::imwrite(path.string(), picture) ? path.string() : std::string();
    }

    TempDir folder_{"ternbox-sources"};
};

class CameraSourceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TestDevices::Register()); }
    void TearDown() override { TestDevices::RemoveAll(); }

    // A test camera named after the running test; its capture index.
    int addCamera() {
        TestCamera camera;
        camera.name = std::string("Source ") +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + " " +
                      std::to_string(getpid());
        camera.caps = "video/x-raw,format=BGR,width=640,height=480,framerate=30/1";
        EXPECT_TRUE(TestDevices::AddCamera(camera));
        return cameraIndexOf(camera.name);
    }
};

TEST_F(CameraSourceTest, PictureRunsThroughTheCameraEffectsBeforeTheFrame) {
    const int index = addCamera();
    ASSERT_GE(index, 0);
    CameraSource camera(index, 640, 480);
    EXPECT_EQ(camera.type(), VideoSource::TypeCamera);
    EXPECT_FALSE(camera.isRunning());

    std::string log;
    TagEffect cameraOnly(VideoEffect::CameraOnlyKey, 'C', &log, 0);
    camera.effectList().add(&cameraOnly);
    const FrameCopies::Counts before = FrameCopies::counts();
    ASSERT_EQ(camera.start(), 0);
    EXPECT_TRUE(camera.isRunning());
    ASSERT_TRUE(pumpUntil([&] { return frameReady(camera); }, kPatience));
    camera.stop();
    // The capture converts each picture straight into the source's frame: no copy after it.
    const FrameCopies::Counts after = FrameCopies::counts();
    const auto copies = [&](FrameCopies::Step step) {
        return after[size_t(step)] - before[size_t(step)];
    };
    EXPECT_GE(copies(FrameCopies::Step::CameraDelivery), 1u);
    EXPECT_EQ(copies(FrameCopies::Step::SourceFrame), 0u);
    EXPECT_FALSE(camera.isRunning());
    camera.effectList().remove(&cameraOnly);

    EXPECT_EQ(cameraOnly.lastWidth, 640);
    EXPECT_EQ(cameraOnly.lastHeight, 480);
    std::lock_guard lock(camera.frameMutex());
    EXPECT_EQ(camera.frameData()[0], std::uint8_t('C'));
    // The test camera draws red over blue; rows are held bottom-up.
    const std::uint8_t* top = camera.frameData() + (479 * 640 + 320) * 4;
    const std::uint8_t* bottom = camera.frameData() + (10 * 640 + 320) * 4;
    EXPECT_GT(top[2], 200);
    EXPECT_LT(top[0], 60);
    EXPECT_GT(bottom[0], 200);
    EXPECT_LT(bottom[2], 60);
}

TEST_F(CameraSourceTest, MissingCameraFailsToStartAndReinitReachesARealOne) {
    CameraSource camera(4096, 640, 480);
    EXPECT_EQ(camera.start(), -1);
    EXPECT_FALSE(camera.isRunning());

    const int index = addCamera();
    ASSERT_GE(index, 0);
    camera.reinit(index, 640, 480);
    EXPECT_FALSE(camera.isRunning());
    ASSERT_EQ(camera.start(), 0);
    EXPECT_TRUE(pumpUntil([&] { return frameReady(camera); }, kPatience));
    camera.reinit(index, 320, 240);
    EXPECT_FALSE(camera.isRunning());
}

// Centre pixel of the picture's top row in the pump's last 32-bit canvas (blue, green, red).
cv::Vec3b topCentre(CapturingOutput& output) {
    std::lock_guard lock(output.mutex);
    if (output.last32.size() != std::size_t(VideoSource::frameBytesFor(640, 480)))
        return {};
    const std::uint8_t* p = output.last32.data() + (std::size_t(479) * 640 + 320) * 4;
    return {p[0], p[1], p[2]};
}

TEST_F(CameraSourceTest, SlideshowStopsTheCameraAndLeavingItShowsThePlaceholder) {
    const int index = addCamera();
    ASSERT_GE(index, 0);
    CameraSource camera(index, 640, 480);
    PicFileSource slides;
    ColourSource placeholder;
    placeholder.fill(0, 255, 0);
    CapturingOutput output;
    FramePump pump(30, false);
    pump.setFallbackSource(&placeholder);
    pump.addOutput(&output);
    ASSERT_EQ(pump.start(), 0);

    pump.setActiveSource(&camera, true);
    ASSERT_TRUE(camera.isRunning());
    EXPECT_TRUE(pumpUntil([&] { return topCentre(output)[2] > 200; }, kPatience))
        << "the camera's red top reaches the pump";

    pump.setActiveSource(&slides, true);
    EXPECT_TRUE(slides.isRunning());
    EXPECT_FALSE(camera.isRunning());

    // Taken out without a restart: the page stops its own source; the camera stays stopped.
    pump.removeSource(&slides, false);
    slides.stop();
    EXPECT_FALSE(camera.isRunning());
    ASSERT_FALSE(pump.sources().empty());
    EXPECT_EQ(pump.sources().front(), &camera);
    EXPECT_TRUE(pumpUntil(
        [&] {
            const cv::Vec3b top = topCentre(output);
            return top[1] > 200 && top[2] < 60;
        },
        kPatience))
        << "the placeholder shows while the camera is stopped";

    pump.stop();
    pump.removeSource(&camera, false);
    pump.removeOutput(&output);
    pump.setFallbackSource(nullptr);
}

TEST(VideoFileSourceVolume, PercentAndLevelMapBothWays) {
    const struct {
        int percent;
        int level;
    } toLevel[] = {{0, -10000}, {100, 0}, {50, -1000}, {1, -1980}};
    for (const auto& c : toLevel)
        EXPECT_EQ(VideoFileSource::percentToLevel(c.percent), c.level) << c.percent;
    const struct {
        int level;
        int percent;
    } toPercent[] = {{0, 100}, {-1000, 50}, {-2000, 0}, {-10000, 0}, {-1980, 1}};
    for (const auto& c : toPercent)
        EXPECT_EQ(VideoFileSource::levelToPercent(c.level), c.percent) << c.level;
}

TEST(VideoFileSourceMode, ModeIsKeptButOnlyOnePlaysInOrder) {
    VideoFileSource source;
    EXPECT_EQ(source.type(), VideoSource::TypeMediaFile);
    EXPECT_EQ(source.playMode(), 0);
    EXPECT_EQ(source.currentFile(), std::wstring());
    source.setPlayMode(2);
    EXPECT_EQ(source.playMode(), 2);
    source.setPlayMode(1);
    EXPECT_EQ(source.playMode(), 1);
}

// Notes whether a picture or the end of a file came last, in order.
class WatchedFileSource : public VideoFileSource {
public:
    void setFrame(const std::uint8_t* data, int bytes) override {
        VideoFileSource::setFrame(data, bytes);
        note('F');
    }
    void setFrameReady(bool ready) override {
        VideoFileSource::setFrameReady(ready);
        if (!ready)
            note('E');
    }
    std::string events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    void note(char event) {
        std::lock_guard lock(mutex_);
        if (events_.empty() || events_.back() != event)
            events_ += event;
    }
    std::mutex mutex_;
    std::string events_;
};

class VideoFileSourceTest : public SourceFolder {
protected:
    static void SetUpTestSuite() {
        VideoFileSource::setFilterDescXml(
            wideFromUtf8((programFolder() / "filters.xml").string()).c_str());
    }
};

TEST_F(VideoFileSourceTest, EndOfFileShowsNoPictureUntilTheNextFile) {
    const std::string first = makeClip("first.mp4", 1);
    const std::string second = makeClip("second 第二.mp4", 1);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());

    WatchedFileSource source;
    source.setPlayMode(1);
    source.addFile(wideFromUtf8(first).c_str());
    source.addFile(wideFromUtf8(second).c_str());
    source.setCurrentFile(wideFromUtf8(first).c_str());
    EXPECT_EQ(source.currentFile(), wideFromUtf8(first));
    ASSERT_EQ(source.start(), 0);
    EXPECT_TRUE(source.isRunning());
    ASSERT_TRUE(pumpUntil([&] { return frameReady(source); }, kPatience));

    // Volume 50 reads back as 50; 0 is silence and reads back as 0.
    source.setVolume(50);
    EXPECT_EQ(source.volume(), 50);
    source.setVolume(0);
    EXPECT_EQ(source.volume(), 0);
    source.setVolume(100);
    EXPECT_EQ(source.volume(), 100);

    EXPECT_TRUE(
        pumpUntil([&] { return source.events().find("FEF") != std::string::npos; }, kPatience))
        << source.events();
    source.stop();
    EXPECT_FALSE(source.isRunning());
}

// Every file the player gives up on reaches the handler with its full path (characters
// outside the basic plane included); the playable one plays on.
TEST_F(VideoFileSourceTest, DroppedFilesReachTheHandlerWithTheirPaths) {
    const std::string good = makeClip("good.mp4", 1);
    ASSERT_FALSE(good.empty());
    const fs::path notMedia = folder_.file("notes \xF0\x9F\x8E\xAC.mp4");
    std::ofstream(notMedia) << "not a media file";
    const std::wstring missing = wideFromUtf8(folder_.file("gone.mp4").string());

    VideoFileSource source;
    std::vector<std::wstring> dropped;
    source.setDroppedFileHandler([&](const std::wstring& path) { dropped.push_back(path); });
    source.setPlayMode(1);
    for (const std::wstring& path : {missing, wideFromUtf8(notMedia.string())})
        source.addFile(path.c_str());
    source.addFile(wideFromUtf8(good).c_str());
    ASSERT_EQ(source.start(), 0);
    ASSERT_TRUE(pumpUntil([&] { return dropped.size() >= 2; }, kPatience));
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0], missing);
    EXPECT_EQ(dropped[1], wideFromUtf8(notMedia.string()));
    EXPECT_EQ(source.currentFile(), wideFromUtf8(good));
    EXPECT_TRUE(pumpUntil([&] { return frameReady(source); }, kPatience));
    source.stop();
}

// Stands for a file on a hung mount: a source for "file" URIs naming kStalledMark whose opening
// waits until the test lets it go, then fails as a mount that went away would. Ranked above the
// ordinary file source, which takes every other file.
constexpr const char* kStalledMark = "stalled-open";

GType stalled_src_get_type();

struct StalledGate {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    int entered = 0;

    // Registers the source (once per process) and closes the gate for a new test.
    bool arm() {
        gst_init(nullptr, nullptr);
        std::lock_guard hold(lock);
        released = false;
        entered = 0;
        return gst_element_register(nullptr, "ternboxstalledsrc", GST_RANK_PRIMARY + 1,
                                    stalled_src_get_type());
    }
    void release() {
        std::lock_guard hold(lock);
        released = true;
        changed.notify_all();
    }
    int enteredCount() {
        std::lock_guard hold(lock);
        return entered;
    }
};

StalledGate& stalledGate() {
    static StalledGate gate;
    return gate;
}

struct StalledSrc {
    GstBaseSrc parent;
    gchar* uri;
};
struct StalledSrcClass {
    GstBaseSrcClass parent_class;
};

void stalled_src_uri_init(gpointer iface, gpointer);
G_DEFINE_TYPE_WITH_CODE(StalledSrc, stalled_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, stalled_src_uri_init))

gboolean stalledStart(GstBaseSrc* src) {
    StalledGate& gate = stalledGate();
    std::unique_lock hold(gate.lock);
    ++gate.entered;
    gate.changed.notify_all();
    gate.changed.wait(hold, [&] { return gate.released; });
    GST_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("the mount went away"), (nullptr));
    return FALSE;
}

void stalledFinalize(GObject* object) {
    g_free(reinterpret_cast<StalledSrc*>(object)->uri);
    G_OBJECT_CLASS(stalled_src_parent_class)->finalize(object);
}

void stalled_src_class_init(StalledSrcClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = stalledFinalize;
    GST_BASE_SRC_CLASS(klass)->start = stalledStart;
    static GstStaticPadTemplate srcTemplate =
        GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    gst_element_class_add_static_pad_template(GST_ELEMENT_CLASS(klass), &srcTemplate);
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Stalled file source",
                                          "Source/File", "Opens as a hung mount does", "tests");
}

void stalled_src_init(StalledSrc*) {}

void stalled_src_uri_init(gpointer iface, gpointer) {
    auto* handler = static_cast<GstURIHandlerInterface*>(iface);
    handler->get_type = [](GType) { return GST_URI_SRC; };
    handler->get_protocols = [](GType) -> const gchar* const* {
        static const gchar* const protocols[] = {"file", nullptr};
        return protocols;
    };
    handler->get_uri = [](GstURIHandler* h) {
        return g_strdup(reinterpret_cast<StalledSrc*>(h)->uri);
    };
    handler->set_uri = [](GstURIHandler* h, const gchar* uri, GError** error) -> gboolean {
        if (uri == nullptr || std::strstr(uri, kStalledMark) == nullptr) {
            g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_UNSUPPORTED_PROTOCOL, "not stalled");
            return FALSE;
        }
        auto* src = reinterpret_cast<StalledSrc*>(h);
        g_free(src->uri);
        src->uri = g_strdup(uri);
        return TRUE;
    };
}

// Opening a file that never finishes opening holds neither the thread that runs the play list
// (the GUI's) nor the pump: the pump keeps its rate, the thread keeps running its main context,
// and once the open fails the file is dropped through the notice and the next one plays.
TEST_F(VideoFileSourceTest, AFileThatNeverOpensHoldsNeitherTheCallerNorThePump) {
    StalledGate& gate = stalledGate();
    ASSERT_TRUE(gate.arm());
    const fs::path stalled = folder_.file(std::string(kStalledMark) + ".mp4");
    std::ofstream(stalled) << "bytes no description knows";
    const std::string good = makeClip("after.mp4", 1);
    ASSERT_FALSE(good.empty());

    std::atomic<bool> finished{false};
    std::atomic<bool> rescued{false};
    // A regression would block this thread inside the open: the watchdog then lets the open
    // fail after a long while, so the test fails instead of hanging.
    std::thread watchdog([&] {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!finished && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        if (!finished)
            rescued = true;
        gate.release();
    });

    // The longest gap between two runs of a 5 ms timer on this thread's main context.
    struct Stall {
        std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
        std::chrono::nanoseconds longest{0};
        int runs = 0;
    } stall;
    const guint timer = g_timeout_add(
        5,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Stall*>(data);
            const auto now = std::chrono::steady_clock::now();
            s->longest = std::max<std::chrono::nanoseconds>(s->longest, now - s->last);
            s->last = now;
            ++s->runs;
            return G_SOURCE_CONTINUE;
        },
        &stall);

    ColourSource placeholder;
    FramePump pump(30, false);
    pump.setFallbackSource(&placeholder);
    ASSERT_EQ(pump.start(), 0);
    VideoFileSource source;
    std::vector<std::wstring> dropped;
    source.setDroppedFileHandler([&](const std::wstring& path) { dropped.push_back(path); });
    source.setPlayMode(1);
    source.addFile(wideFromUtf8(stalled.string()).c_str());
    source.addFile(wideFromUtf8(good).c_str());
    stall.last = std::chrono::steady_clock::now();
    pump.setActiveSource(&source, true);
    EXPECT_TRUE(source.isRunning());

    ASSERT_TRUE(pumpUntil([&] { return gate.enteredCount() > 0; }, kPatience))
        << "the file's opening never reached its source";
    const std::uint64_t ticks = pump.tickStats().ticks;
    const int runs = stall.runs;
    EXPECT_TRUE(pumpUntil(
        [&] { return pump.tickStats().ticks >= ticks + 30 && stall.runs >= runs + 30; }, kPatience))
        << "the pump and this thread stop while the file hangs in its opening";
    EXPECT_TRUE(dropped.empty()) << "nothing is dropped while the open still waits";
    finished = true;
    watchdog.join();
    EXPECT_FALSE(rescued) << "the open held this thread until the watchdog let it fail";

    EXPECT_TRUE(pumpUntil([&] { return !dropped.empty() && frameReady(source); }, kPatience));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], wideFromUtf8(stalled.string()));
    EXPECT_EQ(source.currentFile(), wideFromUtf8(good));

    const double longestMs = std::chrono::duration<double, std::milli>(stall.longest).count();
    std::printf("longest stall of this thread while the file hung: %.1f ms\n", longestMs);
    RecordProperty("longest_stall_ms", std::to_string(longestMs));
    g_source_remove(timer);
    pump.removeSource(&source, false);
    pump.stop();
    source.stop();
    pump.setFallbackSource(nullptr);
}

// Stopping while a file hangs in its opening returns at once and forgets that file: when the
// opening fails later, nothing is dropped, nothing plays and the source stays stopped.
TEST_F(VideoFileSourceTest, StoppingWhileAFileHangsInItsOpeningForgetsIt) {
    StalledGate& gate = stalledGate();
    ASSERT_TRUE(gate.arm());
    const fs::path stalled = folder_.file(std::string(kStalledMark) + ".mkv");
    std::ofstream(stalled) << "bytes no description knows";
    struct Release {
        StalledGate& gate;
        ~Release() { gate.release(); }
    } releaseAtEnd{gate};

    VideoFileSource source;
    std::vector<std::wstring> dropped;
    source.setDroppedFileHandler([&](const std::wstring& path) { dropped.push_back(path); });
    source.addFile(wideFromUtf8(stalled.string()).c_str());
    ASSERT_EQ(source.start(), 0);
    ASSERT_TRUE(pumpUntil([&] { return gate.enteredCount() > 0; }, kPatience));
    source.stop();
    EXPECT_FALSE(source.isRunning());
    int position = 0;
    int duration = 0;
    EXPECT_FALSE(source.getPlayTimeInfo(&position, &duration));

    gate.release();
    pumpUntil([] { return false; }, 500ms);
    EXPECT_TRUE(dropped.empty()) << "a file given up by stop() is no broken file";
    EXPECT_FALSE(frameReady(source));
    EXPECT_FALSE(source.isRunning());
    // The play list still holds it: starting again opens it again.
    ASSERT_TRUE(gate.arm());
    ASSERT_EQ(source.start(), 0);
    EXPECT_TRUE(pumpUntil([&] { return gate.enteredCount() > 0; }, kPatience));
    source.stop();
}

class PicFileSourceTest : public SourceFolder {};

TEST_F(PicFileSourceTest, SlideshowDeliversThePictures) {
    const std::string red = drawPicture("red.png", cv::Scalar(0, 0, 255));
    const std::string green = drawPicture("绿.png", cv::Scalar(0, 255, 0));
    ASSERT_FALSE(red.empty());
    ASSERT_FALSE(green.empty());

    PicFileSource source;
    EXPECT_EQ(source.type(), VideoSource::TypeOther);
    EXPECT_EQ(source.playOrder(), 0);
    source.setPlayOrder(3);
    EXPECT_EQ(source.playOrder(), 3);
    source.setKeepRatio(false);
    source.setShowTime(300);
    source.addFile(wideFromUtf8(red).c_str());
    source.addFile(wideFromUtf8(green).c_str());
    source.setCurrentFile(wideFromUtf8(red).c_str());
    ASSERT_EQ(source.start(), 0);
    EXPECT_TRUE(source.isRunning());

    // Stretched over the whole frame, each picture fills its corners in turn.
    bool sawRed = false;
    bool sawGreen = false;
    EXPECT_TRUE(pumpUntil(
        [&] {
            if (!frameReady(source))
                return false;
            const cv::Vec3b corner = pixelAt(source, 2, 2);
            sawRed = sawRed || (corner[2] > 200 && corner[1] < 60);
            sawGreen = sawGreen || (corner[1] > 200 && corner[2] < 60);
            return sawRed && sawGreen;
        },
        kPatience));
    source.stop();
    EXPECT_FALSE(source.isRunning());
}

}  // namespace
