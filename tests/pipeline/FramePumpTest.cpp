#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "FrameConvert.h"
#include "FramePump.h"
#include "PipelineTestSupport.h"
#include "TickFrame.h"
#include "TickPicturePool.h"
#include "VCamOutput.h"

namespace {

using namespace std::chrono_literals;

constexpr int CanvasBytes = FramePump::CanvasBytes;

// The pixel colour (blue, green, red) at the start of a 32-bit picture.
std::array<std::uint8_t, 3> firstPixel(const std::vector<std::uint8_t>& frame) {
    return {frame[0], frame[1], frame[2]};
}

class FramePumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        fallback.fill(0x10, 0x20, 0x30);
        pump.addOutput(&output);
    }
    void TearDown() override { pump.stop(); }

    // The picture of the next complete tick.
    std::vector<std::uint8_t> nextFrame() {
        EXPECT_TRUE(output.waitForMore(2));
        std::lock_guard lock(output.mutex);
        return output.last32;
    }

    FramePump pump{100, false};
    CapturingOutput output;
    ColourSource fallback;
};

TEST_F(FramePumpTest, WithoutSourcesOutputsGetBlackPicturesInBothForms) {
    pump.start();
    ASSERT_TRUE(output.waitForMore(3));
    std::lock_guard lock(output.mutex);
    ASSERT_EQ(output.last32.size(), size_t(CanvasBytes));
    ASSERT_EQ(output.last24.size(), size_t(FramePump::Canvas24Bytes));
    EXPECT_TRUE(
        std::all_of(output.last32.begin(), output.last32.end(), [](auto b) { return b == 0; }));
    EXPECT_TRUE(
        std::all_of(output.last24.begin(), output.last24.end(), [](auto b) { return b == 0; }));
    EXPECT_EQ(output.width32, 640);
    EXPECT_EQ(output.height32, 480);
}

TEST_F(FramePumpTest, EveryOutputGetsBothFormsOfTheSamePictureInListOrder) {
    CapturingOutput second;
    pump.addOutput(&second);
    pump.addOutput(&output);  // already held: stays first, once
    ColourSource camera(VideoSource::TypeCamera);
    const StopsPump stopsPump{pump};
    camera.fill(1, 2, 3);
    pump.setActiveSource(&camera, true);
    pump.start();
    ASSERT_TRUE(second.waitForMore(2));
    pump.stop();
    EXPECT_EQ(pump.outputs(), (std::vector<VideoOutput*>{&output, &second}));
    std::lock_guard lock(output.mutex);
    EXPECT_EQ(output.order.substr(0, 8), "32243224");
    // The 24-bit form is the 32-bit form without its fourth bytes.
    for (size_t pixel = 0; pixel < 640 * 480; pixel += 997) {
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(output.last24[pixel * 3 + c], output.last32[pixel * 4 + c]) << pixel;
    }
    EXPECT_EQ(firstPixel(output.last32), (std::array<std::uint8_t, 3>{1, 2, 3}));
}

TEST_F(FramePumpTest, TheTwentyFourBitFormCarriesWhatTheEffectsDid) {
    ColourSource camera(VideoSource::TypeCamera);
    camera.fill(1, 2, 3);
    pump.setActiveSource(&camera, true);
    pump.start();
    EXPECT_EQ(nextFrame()[0], 1);
    TagEffect effect(10, 'E');
    const StopsPump stopsPump{pump};
    pump.addEffect(&effect);
    nextFrame();
    std::lock_guard lock(output.mutex);
    EXPECT_EQ(output.last32[0], 'E');
    EXPECT_EQ(output.last24[0], 'E');
    EXPECT_EQ(output.last24[1], 2);
}

TEST_F(FramePumpTest, FallbackShowsWhileTheActiveSourceHasNothingToShow) {
    std::string log;
    TagEffect skin(VideoEffect::CameraOnlyKey, 'S', &log);
    pump.addEffect(&skin);
    pump.setFallbackSource(&fallback);

    ColourSource camera(VideoSource::TypeCamera);
    pump.setActiveSource(&camera, true);  // running, no picture yet
    const StopsPump stopsPump{pump};
    pump.start();
    EXPECT_EQ(firstPixel(nextFrame())[1], 0x20);
    EXPECT_EQ(readLog(log).find('S'), std::string::npos)
        << "a camera-only effect ran on the fallback";

    camera.fill(0x40, 0x50, 0x60);
    auto frame = nextFrame();
    EXPECT_EQ(frame[0], 'S');
    EXPECT_EQ(frame[1], 0x50);

    // A stopped source keeps its old picture, but the pump shows the fallback again.
    camera.stop();
    frame = nextFrame();
    EXPECT_EQ(frame[1], 0x20);
    EXPECT_EQ(frame[0], 0x10);
}

TEST_F(FramePumpTest, CanvasKeepsTheLastPictureWhenNothingIsReady) {
    ColourSource camera(VideoSource::TypeCamera);
    const StopsPump stopsPump{pump};
    camera.fill(9, 8, 7);
    pump.setActiveSource(&camera, true);
    pump.start();
    EXPECT_EQ(firstPixel(nextFrame()), (std::array<std::uint8_t, 3>{9, 8, 7}));
    camera.setFrameReady(false);  // no fallback set
    EXPECT_EQ(firstPixel(nextFrame()), (std::array<std::uint8_t, 3>{9, 8, 7}));
}

struct SkinCase {
    int sourceType;
    bool running;
    bool skinRuns;
};

class CameraOnlyEffectTest : public FramePumpTest,
                             public ::testing::WithParamInterface<SkinCase> {};

TEST_P(CameraOnlyEffectTest, RunsOnlyOnPicturesFromARunningCamera) {
    const SkinCase c = GetParam();
    TagEffect skin(VideoEffect::CameraOnlyKey, 'S');
    std::string log;
    TagEffect probe(500, 'P', &log, -1);
    pump.addEffect(&skin);
    pump.addEffect(&probe);
    pump.setFallbackSource(&fallback);
    ColourSource source(c.sourceType);
    const StopsPump stopsPump{pump};
    source.fill(0xaa, 0xbb, 0xcc);
    pump.setActiveSource(&source, true);
    if (!c.running)
        source.stop();
    pump.start();
    EXPECT_EQ(nextFrame()[0], c.skinRuns ? 'S' : (c.running ? 0xaa : 0x10));
    EXPECT_NE(readLog(log).find('P'), std::string::npos) << "other effects run on every picture";
}

INSTANTIATE_TEST_SUITE_P(Sources, CameraOnlyEffectTest,
                         ::testing::Values(SkinCase{VideoSource::TypeCamera, true, true},
                                           SkinCase{VideoSource::TypeCamera, false, false},
                                           SkinCase{VideoSource::TypeOther, true, false},
                                           SkinCase{VideoSource::TypeMediaFile, true, false}));

TEST_F(FramePumpTest, SourceStackFollowsActivationAndRemoval) {
    ColourSource a, b;
    pump.setActiveSource(&a, true);
    EXPECT_TRUE(a.running);
    pump.setActiveSource(&b, true);
    EXPECT_EQ(pump.sources(), (std::vector<VideoSource*>{&b, &a}));
    EXPECT_FALSE(a.running);
    EXPECT_TRUE(b.running);

    pump.removeSource(&b, true);
    EXPECT_EQ(pump.sources(), (std::vector<VideoSource*>{&a}));
    EXPECT_TRUE(a.running) << "the next source restarts";
    EXPECT_TRUE(b.running) << "the removed source is left to its owner";

    pump.setActiveSource(&b, true);
    const int aStarts = a.starts;
    pump.removeSource(&a, false);
    EXPECT_EQ(pump.sources(), (std::vector<VideoSource*>{&b}));
    EXPECT_EQ(a.starts, aStarts);

    // Re-activating moves the source to the front instead of adding it twice; without
    // stopOthers the displaced one keeps running.
    pump.setActiveSource(&a, false);
    pump.setActiveSource(&b, false);
    EXPECT_EQ(pump.sources(), (std::vector<VideoSource*>{&b, &a}));
    EXPECT_TRUE(a.running);

    pump.removeSource(&a, true);  // not the front: nothing restarts
    EXPECT_EQ(pump.sources(), (std::vector<VideoSource*>{&b}));
    pump.setActiveSource(nullptr, true);
    pump.removeSource(&fallback, true);
    EXPECT_EQ(pump.sources(), (std::vector<VideoSource*>{&b}));
}

// A source whose start() waits until the test lets it go, as opening a slow file does.
class SlowStartingSource : public ColourSource {
public:
    int start() override {
        std::unique_lock lock(mutex);
        entered = true;
        cond.notify_all();
        cond.wait(lock, [this] { return released; });
        return ColourSource::start();
    }
    void waitUntilEntered() {
        std::unique_lock lock(mutex);
        cond.wait(lock, [this] { return entered; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        cond.notify_all();
    }

    std::mutex mutex;
    std::condition_variable cond;
    bool entered = false;
    bool released = false;
};

TEST_F(FramePumpTest, TheFallbackKeepsTickingWhileASourceTakesItsTimeToStart) {
    pump.setFallbackSource(&fallback);
    pump.start();
    ASSERT_TRUE(output.waitForMore(2));
    for (const bool viaRemoval : {false, true}) {
        SlowStartingSource slow;
        ColourSource top;
        if (viaRemoval) {
            slow.release();
            pump.setActiveSource(&slow, true);
            slow.entered = false;
            slow.released = false;
            pump.setActiveSource(&top, false);
        }
        std::thread gui([&] {
            if (viaRemoval)
                pump.removeSource(&top, true);
            else
                pump.setActiveSource(&slow, true);
        });
        slow.waitUntilEntered();
        const bool ticked = output.waitForMore(5);
        slow.release();
        gui.join();
        EXPECT_TRUE(ticked) << (viaRemoval ? "restart after removal" : "activation");
        EXPECT_EQ(firstPixel(nextFrame()), (std::array<std::uint8_t, 3>{0x10, 0x20, 0x30}));
        pump.removeSource(&slow, false);
        pump.removeSource(&top, false);
    }
}

TEST_F(FramePumpTest, FindSourceAndActiveRunningState) {
    EXPECT_FALSE(pump.isActiveSourceRunning());
    EXPECT_EQ(pump.findSource(VideoSource::TypeMediaFile), nullptr);
    ColourSource file(VideoSource::TypeMediaFile), other;
    pump.setActiveSource(&file, true);
    pump.setActiveSource(&other, true);
    EXPECT_EQ(pump.findSource(VideoSource::TypeMediaFile), &file);
    EXPECT_TRUE(pump.isActiveSourceRunning());
    other.stop();
    EXPECT_FALSE(pump.isActiveSourceRunning());
}

TEST_F(FramePumpTest, SetActiveSourceSizesTheSourceToTheCanvas) {
    ColourSource small;
    small.resize(320, 240);
    EXPECT_EQ(small.frameBytes(), 320 * 240 * 4);
    pump.setActiveSource(&small, true);
    EXPECT_EQ(small.width(), 640);
    EXPECT_EQ(small.frameBytes(), CanvasBytes);
}

TEST_F(FramePumpTest, RemovedOutputsAndEffectsAreNoLongerCalled) {
    TagEffect effect(10, 'E');
    pump.addEffect(&effect);
    pump.start();
    ASSERT_TRUE(output.waitForMore(2));
    pump.removeOutput(&output);
    pump.removeEffect(&effect);
    const long frames = output.frameCount();
    effect.lastWidth = 0;
    std::this_thread::sleep_for(100ms);  // ten ticks at 100 frames a second
    EXPECT_EQ(output.frameCount(), frames);
    EXPECT_EQ(effect.lastWidth, 0);
}

// Takes one layout of every tick, as the recorder and the camera node do.
class LayoutOutput : public VideoOutput {
public:
    explicit LayoutOutput(TickFrame::Layout layout) : layout_(layout) {}

    void onFrame(TickFrame& frame) override {
        const std::uint8_t* picture = frame.layout(layout_);
        std::lock_guard lock(mutex);
        canvas.assign(frame.canvas32(), frame.canvas32() + CanvasBytes);
        taken.assign(picture, picture + TickFrame::bytesOf(layout_));
        ++frames;
    }

    std::mutex mutex;
    std::vector<std::uint8_t> canvas;
    std::vector<std::uint8_t> taken;
    long frames = 0;

private:
    TickFrame::Layout layout_;
};

TEST_F(FramePumpTest, OutputsWantingOneLayoutShareOneConversionATick) {
    ColourSource source;
    source.fill(0x20, 0xc0, 0x40);
    pump.setActiveSource(&source, false);
    LayoutOutput recorder(TickFrame::Layout::I420), camera(TickFrame::Layout::I420);
    LayoutOutput loopback(TickFrame::Layout::Yuy2);
    for (LayoutOutput* extra : {&recorder, &camera, &loopback})
        pump.addOutput(extra);
    const StopsPump stopsPump{pump};
    pump.start();
    ASSERT_TRUE(output.waitForMore(5));
    pump.stop();

    const FramePump::TickStats stats = pump.tickStats();
    ASSERT_GE(stats.ticks, 5u);
    // I420 and YUY2 once a tick each, however many outputs take them.
    EXPECT_EQ(stats.layoutConversions, 2 * stats.ticks);
    std::vector<std::uint8_t> expected(TickFrame::bytesOf(TickFrame::Layout::I420));
    convertBgraToI420(recorder.canvas.data(), 640, 480, expected.data());
    EXPECT_EQ(recorder.taken, expected);
    EXPECT_EQ(camera.taken, expected);
    expected.resize(TickFrame::bytesOf(TickFrame::Layout::Yuy2));
    convertBgraToYuy2(loopback.canvas.data(), 640, 480, expected.data());
    EXPECT_EQ(loopback.taken, expected);

    // The thread's CPU time inside ticks is counted, and a thread cannot spend more CPU time
    // than the wall time that passed.
    EXPECT_GT(stats.cpu.count(), 0);
    EXPECT_LE(stats.cpu, stats.busy + std::chrono::milliseconds(1));
    // A new start counts anew at once, not from where the last run stopped.
    pump.start();
    EXPECT_LT(pump.tickStats().ticks, stats.ticks);
    pump.stop();
}

// Keeps the first tick's shared picture it is handed, and what it held then.
class KeepingOutput : public VideoOutput {
public:
    void onFrame(TickFrame& frame) override {
        std::lock_guard lock(mutex);
        if (!frame.shared() || frame.shared()->canvas32 != frame.canvas32())
            ++unshared;
        else if (!kept) {
            kept = frame.shared();
            keptBytes.assign(kept->canvas32, kept->canvas32 + CanvasBytes);
        } else if (frame.canvas32() == kept->canvas32) {
            ++paintedIntoKept;
        }
    }

    std::mutex mutex;
    std::shared_ptr<const TickPicture> kept;
    std::vector<std::uint8_t> keptBytes;
    int unshared = 0;
    int paintedIntoKept = 0;
};

// Outputs may keep a tick's picture instead of copying it: the pump paints later ticks into
// other pictures while one is held, and a tick without a new picture carries the last one on.
TEST_F(FramePumpTest, AHeldTickPictureIsNeverPaintedAgain) {
    ColourSource source;
    source.fill(0x20, 0xc0, 0x40);
    pump.setActiveSource(&source, false);
    KeepingOutput keeper;
    pump.addOutput(&keeper);
    const StopsPump stopsPump{pump};
    pump.start();
    ASSERT_TRUE(output.waitForMore(3));
    source.fill(0x90, 0x10, 0x70);
    EXPECT_EQ(firstPixel(nextFrame()), (std::array<std::uint8_t, 3>{0x90, 0x10, 0x70}));
    source.running = false;  // no new picture: the last one is shown on
    const auto carried = nextFrame();
    EXPECT_EQ(firstPixel(carried), (std::array<std::uint8_t, 3>{0x90, 0x10, 0x70}));
    std::vector<std::uint8_t> last(CanvasBytes);
    for (size_t i = 0; i < last.size(); i += 4)
        std::copy(carried.begin(), carried.begin() + 4, last.begin() + std::ptrdiff_t(i));
    EXPECT_EQ(carried, last) << "the whole carried picture is the last one";
    pump.stop();

    std::lock_guard lock(keeper.mutex);
    ASSERT_TRUE(keeper.kept);
    EXPECT_EQ(keeper.unshared, 0) << "every tick's forms are the shared picture's";
    EXPECT_EQ(keeper.paintedIntoKept, 0);
    EXPECT_EQ(firstPixel(keeper.keptBytes), (std::array<std::uint8_t, 3>{0x20, 0xc0, 0x40}));
    EXPECT_TRUE(std::equal(keeper.keptBytes.begin(), keeper.keptBytes.end(), keeper.kept->canvas32))
        << "the held picture changed after its tick";
}

TEST(TickPicturePool, APictureComesBackOnlyWhenItsLastHolderLetsGo) {
    TickPicturePool pool;
    TickPicture* first = pool.take(nullptr);
    EXPECT_FALSE(pool.isFree(first)) << "a picture being painted is not free";
    std::shared_ptr<const TickPicture> shared = pool.share(first);
    ASSERT_EQ(shared.get(), first);
    std::shared_ptr<const TickPicture> holder = shared;  // as an output keeps it
    shared.reset();
    EXPECT_FALSE(pool.isFree(first)) << "one holder still reads it";

    TickPicture* second = pool.take(first);
    EXPECT_NE(second, first) << "a held picture was given out to paint";
    pool.share(second);  // nobody keeps it
    EXPECT_TRUE(pool.isFree(second));
    holder.reset();
    EXPECT_TRUE(pool.isFree(first));
    EXPECT_EQ(pool.take(first), first) << "the preferred picture, once free";
    EXPECT_EQ(pool.take(first), second) << "the other free one while the preferred is painted";
    EXPECT_EQ(pool.size(), 2u);

    // A picture still held when its pool goes stays readable until its holder lets go.
    std::shared_ptr<const TickPicture> outlives;
    {
        TickPicturePool shortLived;
        TickPicture* picture = shortLived.take(nullptr);
        picture->canvas24[7] = 0x5a;
        outlives = shortLived.share(picture);
    }
    EXPECT_EQ(outlives->canvas24[7], 0x5a);
}

// Writes a number of its own into every pixel of each tick's picture.
class StampEffect : public VideoEffect {
public:
    void apply(std::uint8_t* data, int bytes, int, int) override {
        ++stamp_;
        const std::uint8_t pixel[4] = {std::uint8_t(stamp_), std::uint8_t(stamp_ >> 8), 0x80, 0xff};
        for (int i = 0; i + 4 <= bytes; i += 4)
            std::memcpy(data + i, pixel, 4);
    }

private:
    std::uint32_t stamp_ = 0;  // the pump's thread only
};

// Reads the pictures it is handed on a thread of its own, slowly, over several of the pump's
// ticks, as the channel's publisher does while a reader holds the channel, and counts the
// pictures that were not one tick's whole picture in both forms.
class SlowReader : public VideoOutput {
public:
    SlowReader() : thread_([this] { readAll(); }) {}
    ~SlowReader() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void onFrame(TickFrame& frame) override {
        std::lock_guard lock(mutex_);
        ++ticks_;
        if (!frame.shared())
            ++unshared;
        else if (!handed_)
            handed_ = frame.shared();
        wake_.notify_all();
    }

    bool waitForReads(int count) {
        std::unique_lock lock(mutex_);
        return wake_.wait_for(lock, 30s, [&] { return reads >= count; });
    }

    // Guarded by the lock, with the reads counted so far.
    struct Counts {
        int reads = 0;
        int torn = 0;
        int heldAcrossTicks = 0;
        int unshared = 0;
    };
    Counts counts() {
        std::lock_guard lock(mutex_);
        return {reads, torn, heldAcrossTicks, unshared};
    }

private:
    void readAll() {
        for (;;) {
            std::shared_ptr<const TickPicture> picture;
            long ticksBefore = 0;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return handed_ || stopping_; });
                if (stopping_)
                    return;
                picture = std::move(handed_);
                handed_.reset();
                ticksBefore = ticks_;
            }
            const bool whole = isOneWholePicture(*picture);
            picture.reset();
            std::lock_guard lock(mutex_);
            ++reads;
            torn += whole ? 0 : 1;
            heldAcrossTicks += ticks_ > ticksBefore ? 1 : 0;
            wake_.notify_all();
        }
    }

    // Every pixel the first one's colour, and the 24-bit form the same picture, read a band of
    // rows at a time with the pump ticking in between.
    static bool isOneWholePicture(const TickPicture& picture) {
        const std::uint8_t* first = picture.canvas32;
        bool whole = true;
        for (int row = 0; row < Canvas::Height; ++row) {
            const std::uint8_t* row32 = picture.canvas32 + size_t(row) * Canvas::Stride;
            const std::uint8_t* row24 = picture.canvas24 + size_t(row) * Canvas::Stride24;
            for (int x = 0; x < Canvas::Width; ++x) {
                whole = whole && std::equal(first, first + 3, row32 + x * 4) &&
                        std::equal(first, first + 3, row24 + x * 3);
            }
            if (row % 60 == 59)
                std::this_thread::sleep_for(3ms);
        }
        return whole;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<const TickPicture> handed_;
    long ticks_ = 0;
    bool stopping_ = false;
    int reads = 0;
    int torn = 0;
    int heldAcrossTicks = 0;
    int unshared = 0;
    std::thread thread_;
};

// A reader that keeps a tick's picture while the pump ticks on reads that tick's picture whole:
// the pump paints into a picture again only once its last holder has let go. Both ways a tick
// is painted: copied from a source another thread keeps changing (the copy converts to 24 bits
// in the same pass), and changed in place by an effect (converted afterwards).
TEST(FramePumpSharing, ASlowHolderReadsOneWholeTickPicture) {
    for (const bool byEffect : {false, true}) {
        SCOPED_TRACE(byEffect ? "painted by an effect" : "copied from a changing source");
        ColourSource source;
        source.fill(0, 0, 0x40);
        StampEffect stamp;
        std::atomic<bool> changing{!byEffect};
        std::thread changer([&] {
            for (std::uint32_t colour = 1; changing; ++colour) {
                source.fill(std::uint8_t(colour), std::uint8_t(colour >> 8), 0x40);
                std::this_thread::sleep_for(1ms);
            }
        });
        {
            FramePump pump(100, false);
            const StopsPump stopsPump{pump};
            pump.setActiveSource(&source, false);
            if (byEffect)
                pump.addEffect(&stamp);
            SlowReader reader;
            pump.addOutput(&reader);
            pump.start();
            const bool read = reader.waitForReads(8);
            pump.stop();
            changing = false;
            changer.join();
            ASSERT_TRUE(read);
            const SlowReader::Counts counts = reader.counts();
            EXPECT_EQ(counts.unshared, 0);
            EXPECT_EQ(counts.torn, 0) << "of " << counts.reads << " pictures read";
            EXPECT_GE(counts.heldAcrossTicks, counts.reads / 2)
                << "the reader did not hold its pictures while the pump ticked";
        }
    }
}

// Within a tick a layout is converted at its first request only; the next tick converts anew.
TEST(TickFrame, ConvertsEachLayoutOnceATick) {
    std::vector<std::uint8_t> first(CanvasBytes, 0x40), second(CanvasBytes, 0xc0);
    TickFrame frame;
    frame.reset(first.data(), nullptr);
    const std::uint8_t* a = frame.layout(TickFrame::Layout::Nv12);
    const std::uint8_t lumaOfFirst = a[0];
    EXPECT_EQ(frame.layout(TickFrame::Layout::Nv12), a);
    EXPECT_EQ(frame.conversions(), 1u);
    frame.reset(second.data(), nullptr);
    const std::uint8_t* b = frame.layout(TickFrame::Layout::Nv12);
    EXPECT_EQ(frame.conversions(), 2u);
    EXPECT_GT(b[0], lumaOfFirst) << "the second tick shows the first tick's picture";
}

TEST_F(FramePumpTest, StartTwiceRunsOneThreadAndAStoppedPumpRestarts) {
    pump.stop();  // stopping a stopped pump does nothing
    pump.start();
    pump.start();
    ASSERT_TRUE(output.waitForMore(5));
    pump.stop();
    const long frames = output.frameCount();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(output.frameCount(), frames) << "ticks after stop";
    pump.start();
    ASSERT_TRUE(output.waitForMore(2));
    std::lock_guard lock(output.mutex);
    // Two runs, so at most two worker threads ever, and never two at once.
    const std::set<std::thread::id> ids(output.threads.begin(), output.threads.end());
    EXPECT_LE(ids.size(), 2u);
}

TEST(FramePumpTiming, DueTimeFollowsTheFrameRate) {
    struct Case {
        int fps;
        std::int64_t due;
    };
    for (const Case c :
         {Case{15, -666666}, Case{30, -333333}, Case{7, -1428571}, Case{1, -10000000}}) {
        FramePump pump(c.fps, false);
        EXPECT_EQ(pump.dueTime(), c.due) << c.fps;
        pump.setFps(30);
        pump.setFps(c.fps);
        EXPECT_EQ(pump.fps(), c.fps);
        EXPECT_EQ(pump.dueTime(), c.due);
    }
}

TEST(FramePumpTiming, NewRateAppliesFromTheNextTick) {
    FramePump pump(100, false);
    CapturingOutput output;
    pump.addOutput(&output);
    pump.start();
    ASSERT_TRUE(output.waitForMore(3));
    pump.setFps(15);
    ASSERT_TRUE(output.waitForMore(2));  // the tick armed before the change may still be short
    const size_t from = output.frameCount();
    ASSERT_TRUE(output.waitForMore(4));
    pump.stop();
    std::lock_guard lock(output.mutex);
    // A tick never comes before its period (66.7 ms at 15 a second, against 10 ms before the
    // change); a busy machine can only make ticks later, and one late tick shortens one gap.
    const auto gaps = long(output.times.size() - from);
    const auto average = (output.times.back() - output.times[from - 1]) / gaps;
    EXPECT_GE(average, 55ms);
}

TEST(FramePumpInstance, RunsAtThirtyWithTheVirtualCameraFirst) {
    // A channel of this test's own, so that a running TernBox is not disturbed.
    const std::string suffix = "_pumptest" + std::to_string(getpid());
    setenv("TERNBOX_VCAM_SUFFIX", suffix.c_str(), 1);
    FramePump& pump = FramePump::instance();
    EXPECT_EQ(&pump, &FramePump::instance());
    EXPECT_EQ(pump.fps(), 30);
    ASSERT_FALSE(pump.outputs().empty());
    EXPECT_EQ(pump.outputs().front(), &VCamOutput::instance());
    EXPECT_FALSE(pump.isStarted());
}

}  // namespace
