/*
 * Drives SlideEngine end to end: each test writes picture files, lists them, starts the engine and
 * records every frame it calls back with. Recorder labels each frame by comparing its bytes with
 * the bottom-up BGRA frames kept when the pictures were written, or through a classifier. It may
 * run an action on the engine's thread, so a change lands at a known frame. runsOf folds the
 * labels into runs, so a test can state a display as a sequence such as picture 2, then 33
 * transition frames, then picture 0. The tests cover frame rate, list order and wrap-around,
 * SetCurPlay, removal, bad files, refitting, stop and restart, slow decodes, and two seconds of
 * changes from another thread.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ISimplyCallBack.h"
#include "ProgressiveJpeg.h"
#include "SlideTestSupport.h"
#include "slideengine/SlideEngine.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// These labels are below zero, so they never collide with a picture's index, which is 0 or more.
constexpr int Blank = -1;
constexpr int Mixed = -2;
constexpr int WrongSize = -3;

// Receives the engine's frames and labels each: the index of the known picture it shows
// exactly, Blank (all zero bytes), Mixed (a transition frame) or WrongSize. An action may run
// on the engine's thread after each frame, as a program's receiver would react.
class Recorder final : public ISimplyCallBack {
public:
    struct Frame {
        int label;
        Clock::time_point at;
    };
    using Action = std::function<void(int index, int label)>;

    void expect(int width, int height, std::vector<std::vector<std::uint8_t>> pictures) {
        std::lock_guard lock(mutex_);
        // Every frame must be width × height × 4 bytes, e.g. 307200 for 320 × 240. An all-zero
        // buffer of that size is what Blank is compared against.
        bytes_ = long(width) * height * 4;
        pictures_ = std::move(pictures);
        zero_.assign(std::size_t(bytes_), 0);
    }
    void setClassifier(std::function<int(const std::uint8_t*)> classify) { classify_ = classify; }
    void setAction(Action action) { action_ = std::move(action); }

    void OnSimplyCallBack(int type, unsigned char* data, long size) override {
        // Starts as Mixed, so a right-sized frame that matches no known picture and is not all
        // zero counts as a transition frame.
        int label = Mixed;
        int index;
        {
            std::lock_guard lock(mutex_);
            // A wrong callback type, a wrong size or a null buffer gives WrongSize, whatever the
            // bytes.
            if (type != CB_TYPE_SLIDE_FRAME || size != bytes_ || !data) {
                label = WrongSize;
            } else if (classify_) {
                label = classify_(data);
            } else if (std::memcmp(data, zero_.data(), zero_.size()) == 0) {
                label = Blank;
            } else {
                for (std::size_t i = 0; i < pictures_.size(); ++i)
                    if (std::memcmp(data, pictures_[i].data(), pictures_[i].size()) == 0)
                        label = int(i);
            }
            frames_.push_back({label, Clock::now()});
            // The frame's position since the last clear; actions use it to act at a given frame.
            index = int(frames_.size()) - 1;
        }
        // Both the notification and the action come after the lock is released, so an action that
        // calls into the engine never holds the recorder's mutex.
        cond_.notify_all();
        if (action_)
            action_(index, label);
    }

    std::vector<Frame> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        frames_.clear();
    }
    bool waitUntil(const std::function<bool(const std::vector<Frame>&)>& done,
                   Clock::duration timeout = 20s) {
        std::unique_lock lock(mutex_);
        // The predicate is checked under the lock at each notification; a false result means the
        // timeout passed first.
        return cond_.wait_for(lock, timeout, [&] { return done(frames_); });
    }
    bool waitForFrames(std::size_t count) {
        return waitUntil([count](const auto& f) { return f.size() >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    long bytes_ = 0;
    std::vector<std::vector<std::uint8_t>> pictures_;
    std::vector<std::uint8_t> zero_;
    std::function<int(const std::uint8_t*)> classify_;
    Action action_;
    std::vector<Frame> frames_;
};

struct FrameRun {
    int label;
    std::size_t first;
    std::size_t count;
};

// Folds consecutive equal labels into runs. Labels 2, 2, -2, 0 give the runs {2, 0, 2}, {-2, 2, 1}
// and {0, 3, 1}.
std::vector<FrameRun> runsOf(const std::vector<Recorder::Frame>& frames) {
    std::vector<FrameRun> runs;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (runs.empty() || runs.back().label != frames[i].label)
            runs.push_back({frames[i].label, i, 0});
        ++runs.back().count;
    }
    return runs;
}

// For the runs above this gives "2x2 -2x1 0x1 ", which failure messages print.
std::string labels(const std::vector<FrameRun>& runs) {
    std::string text;
    for (const FrameRun& r : runs)
        text += std::to_string(r.label) + "x" + std::to_string(r.count) + " ";
    return text;
}

bool seen(const std::vector<Recorder::Frame>& frames, int label) {
    return std::any_of(frames.begin(), frames.end(),
                       [label](const auto& f) { return f.label == label; });
}

long millis(Clock::duration d) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

class SlideEngineTest : public testing::Test {
protected:
    // Picture |index| drawn at exactly the frame size: its own blue, green rising with the row
    // (bits flipped by a pattern of its own) and red with the column, so that every line and
    // column differs and no transition frame can equal a whole picture; a blend of two pictures
    // never gives a third, whatever the transition. Returns its path; the frame it must give is
    // kept.
    std::wstring picture(int index, int width, int height) {
        cv::Mat image(height, width, CV_8UC3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.at<cv::Vec3b>(y, x) =
                    cv::Vec3b(std::uint8_t(30 + 50 * index),
                              std::uint8_t((y * 255 / (height - 1)) ^ (index * 0x55)),
                              std::uint8_t(x * 255 / (width - 1)));
        const auto path = folder_.file("picture" + std::to_string(index) + ".png");
        if (!cv::imwrite(path.string(), image))
            throw std::runtime_error("cannot write " + path.string());
        cv::Mat frame;
        // Engine frames are BGRA and bottom-up, so the kept bytes are converted and flipped
        // vertically to match.
        cv::cvtColor(image, frame, cv::COLOR_BGR2BGRA);
        cv::flip(frame, frame, 0);
        // Pictures may be written in any order; the list grows to hold any index.
        if (expected_.size() <= std::size_t(index))
            expected_.resize(std::size_t(index) + 1);
        expected_[std::size_t(index)].assign(frame.data, frame.data + frame.total() * 4);
        return wide(path);
    }
    std::wstring file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const auto path = folder_.file(name);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return wide(path);
    }
    std::wstring wide(const std::filesystem::path& path) {
        const std::string narrow = path.string();
        return std::wstring(narrow.begin(), narrow.end());
    }
    void init(int width, int height) {
        // Pictures must be written before init, since the recorder takes its own copy of the
        // frames kept so far.
        recorder_.expect(width, height, expected_);
        engine_.Init(width, height, &recorder_);
    }
    // Bad files of several kinds: text, a truncated JPEG, a huge PNG header, a missing file, a
    // folder.
    std::vector<std::wstring> badFiles() {
        const std::string text = "not a picture";
        std::vector<std::uint8_t> jpeg;
        cv::imencode(".jpg", cv::Mat(240, 320, CV_8UC3, cv::Scalar(1, 2, 3)), jpeg);
        // Half a JPEG: the header is intact and the data is cut short.
        jpeg.resize(jpeg.size() / 2);
        std::vector<std::uint8_t> png;
        cv::imencode(".png", cv::Mat(8, 8, CV_8UC3, cv::Scalar(9, 9, 9)), png);
        png[16] = 0x7F;  // claims over two billion columns
        return {file("text.png", {text.begin(), text.end()}), file("truncated.jpg", jpeg),
                file("huge.png", png), wide(folder_.file("missing.png")), wide(folder_.file(""))};
    }

    TempDir folder_;
    std::vector<std::vector<std::uint8_t>> expected_;
    Recorder recorder_;
    SlideEngine engine_;
};

TEST_F(SlideEngineTest, EmptyListGivesBlankFramesAboutThirtyASecond) {
    init(320, 240);
    engine_.Start();
    // 61 frames give 60 intervals to measure.
    ASSERT_TRUE(recorder_.waitForFrames(61));
    engine_.Stop();
    const auto frames = recorder_.frames();
    for (const auto& f : frames)
        ASSERT_EQ(f.label, Blank);
    // The timer is armed again after each wake-up, so ticks are never closer than 33.3 ms; a
    // loaded machine may make them later.
    const double seconds =
        std::chrono::duration<double>(frames.back().at - frames.front().at).count();
    // For example, 61 frames over 2.0 s give 30 a second; the upper bound leaves only a little
    // room above the 30 ticks a second the timer allows.
    const double rate = double(frames.size() - 1) / seconds;
    EXPECT_LE(rate, 31.5);
    EXPECT_GE(rate, 5.0);
}

TEST_F(SlideEngineTest, AllBadFilesGiveBlankFramesUntilAPictureComes) {
    const std::wstring a = picture(0, 320, 240);
    init(320, 240);
    for (const auto& bad : badFiles())
        engine_.AddFile(bad.c_str());
    engine_.SetShowTime(100);
    engine_.Start();
    // Five blank frames show the engine running with only bad files listed before the good one is
    // added.
    ASSERT_TRUE(recorder_.waitForFrames(5));
    engine_.AddFile(a.c_str());
    ASSERT_TRUE(
        recorder_.waitUntil([](const auto& f) { return f.size() > 40 && f.back().label == 0; }));
    engine_.Stop();
    const auto runs = runsOf(recorder_.frames());
    // Exactly two runs: blank, then picture 0, with no transition frames in between.
    ASSERT_EQ(runs.size(), 2u) << labels(runs);
    EXPECT_EQ(runs[0].label, Blank);
    EXPECT_EQ(runs[1].label, 0) << "the single good picture stays, without a transition";
}

TEST_F(SlideEngineTest, SinglePictureOrCopiesOfItStayWithoutTransition) {
    const std::wstring a = picture(0, 400, 360);
    for (const int copies : {1, 2, 3}) {
        init(400, 360);
        for (int i = 0; i < copies; ++i)
            engine_.AddFile(a.c_str());
        // copies % 2 gives 1, 0, 1: list order for one and three copies, random order for two.
        // Neither order may make a transition between copies of one file.
        engine_.SetPlaySeq(copies % 2);
        engine_.SetShowTime(100);
        recorder_.clear();
        engine_.Start();
        ASSERT_TRUE(recorder_.waitForFrames(20));
        engine_.Stop();
        const auto runs = runsOf(recorder_.frames());
        ASSERT_EQ(runs.size(), 1u) << copies << " copies: " << labels(runs);
        EXPECT_EQ(runs[0].label, 0);
    }
}

// List order a, b, c with c on screen: a comes next. The transition takes 34 ticks: 33
// composed frames, then the incoming picture; the picture stays the show time before it.
TEST_F(SlideEngineTest, ListOrderWrapsAfterTheLastEntryThroughA34TickTransition) {
    const std::wstring a = picture(0, 400, 360), b = picture(1, 400, 360), c = picture(2, 400, 360);
    init(400, 360);
    for (const auto& p : {a, b, c})
        engine_.AddFile(p.c_str());
    engine_.SetPlaySeq(1);
    engine_.SetShowTime(300);
    // The show starts at c, the last entry.
    engine_.SetCurPlay(c.c_str());
    engine_.Start();
    // Waits until a has shown for three frames after the transition, so the last composed frame is
    // surely recorded.
    ASSERT_TRUE(recorder_.waitUntil([](const auto& f) {
        const auto runs = runsOf(f);
        return runs.size() >= 3 && runs[2].count >= 3;
    }));
    engine_.Stop();
    const auto frames = recorder_.frames();
    const auto runs = runsOf(frames);
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[0].label, 2) << labels(runs);
    EXPECT_EQ(runs[1].label, Mixed) << labels(runs);
    EXPECT_EQ(runs[1].count, 33u) << labels(runs);
    EXPECT_EQ(runs[2].label, 0) << labels(runs);
    // The tick that brought the picture started its show time; its frame left a little later,
    // after the picture was decoded, hence some slack.
    const long shown = millis(frames[runs[1].first].at - frames[runs[0].first].at);
    EXPECT_GE(shown, 300 - 50);
    EXPECT_LE(shown, 300 + 3000);
}

TEST_F(SlideEngineTest, SetCurPlayOfTheCurrentPictureDropsTheTransitionAndRestartsTheShowTime) {
    const std::wstring a = picture(0, 400, 360), b = picture(1, 400, 360);
    init(400, 360);
    engine_.AddFile(a.c_str());
    engine_.AddFile(b.c_str());
    engine_.SetPlaySeq(1);
    engine_.SetShowTime(300);
    // Asks once, on the first transition frame, for the picture already on screen; requested keeps
    // later transitions from asking again.
    recorder_.setAction([this, a, requested = false](int, int label) mutable {
        if (label == Mixed && !requested) {
            requested = true;
            engine_.SetCurPlay(a.c_str());
        }
    });
    engine_.Start();
    // Four runs: a, one transition frame, a again, then the next transition after a fresh show
    // time.
    ASSERT_TRUE(recorder_.waitUntil([](const auto& f) {
        const auto runs = runsOf(f);
        return runs.size() >= 4;
    }));
    engine_.Stop();
    const auto frames = recorder_.frames();
    const auto runs = runsOf(frames);
    ASSERT_GE(runs.size(), 4u);
    EXPECT_EQ(runs[0].label, 0) << labels(runs);
    EXPECT_EQ(runs[1].label, Mixed) << labels(runs);
    EXPECT_EQ(runs[1].count, 1u) << "the request is served on the next tick: " << labels(runs);
    EXPECT_EQ(runs[2].label, 0) << labels(runs);
    EXPECT_EQ(runs[3].label, Mixed) << labels(runs);
    EXPECT_GE(millis(frames[runs[3].first].at - frames[runs[2].first].at), 300 - 50)
        << "the show time starts again";
}

TEST_F(SlideEngineTest, SetCurPlayOfAnotherPathChangesAtOnceWithoutTransition) {
    const std::wstring a = picture(0, 320, 240), b = picture(1, 320, 240), c = picture(2, 320, 240);
    const std::wstring unlisted = wide(folder_.file("unlisted.png"));
    init(320, 240);
    for (const auto& p : {a, b, c})
        engine_.AddFile(p.c_str());
    engine_.SetPlaySeq(1);
    // A 60 s show time keeps transitions out of this test, so only SetCurPlay changes the picture.
    engine_.SetShowTime(60000);
    // Index 2 is the third frame, so a shows on frames 0 to 2 and c on frames 3 to 5. The request
    // made at frame 5 brings a from frame 6.
    recorder_.setAction([this, c, unlisted](int index, int) {
        if (index == 2)
            engine_.SetCurPlay(c.c_str());
        if (index == 5)  // not listed: the play order's choice follows c, which is a
            engine_.SetCurPlay(unlisted.c_str());
    });
    engine_.Start();
    ASSERT_TRUE(recorder_.waitForFrames(10));
    engine_.Stop();
    const auto runs = runsOf(recorder_.frames());
    ASSERT_GE(runs.size(), 3u) << labels(runs);
    EXPECT_EQ(runs[0].label, 0);
    EXPECT_EQ(runs[0].count, 3u);
    EXPECT_EQ(runs[1].label, 2);
    EXPECT_EQ(runs[1].count, 3u);
    EXPECT_EQ(runs[2].label, 0);
    // Three runs and no transition frame: both jumps are immediate.
    EXPECT_EQ(runs.size(), 3u) << labels(runs);
}

struct RemoveCase {
    const char* name;
    bool duringTransition;
    int removed;             // picture index removed from the list
    int next;                // picture shown after it
    bool throughTransition;  // whether that picture arrives through a transition
};

TEST_F(SlideEngineTest, RemoveFileWhileShowingOrDuringATransition) {
    const RemoveCase cases[] = {
        {"picture on screen", false, 0, 1, false},
        {"outgoing picture of a transition", true, 0, 1, false},
        {"incoming picture of a transition", true, 1, 2, true},
    };
    const std::wstring paths[] = {picture(0, 400, 360), picture(1, 400, 360), picture(2, 400, 360)};
    for (const RemoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        init(400, 360);
        for (const auto& p : paths)
            engine_.AddFile(p.c_str());
        engine_.SetPlaySeq(1);
        // 200 ms brings a transition soon; 60 s keeps it away, so the removal happens on a still
        // picture.
        engine_.SetShowTime(c.duringTransition ? 200 : 60000);
        recorder_.clear();
        recorder_.setAction(
            [this, c, path = paths[c.removed], removed = false](int index, int label) mutable {
                // Removes only once: on the third frame in the still case, on the first transition
                // frame otherwise.
                if (!removed && (c.duringTransition ? label == Mixed : index == 2)) {
                    removed = true;
                    engine_.RemoveFile(path.c_str());
                }
            });
        engine_.Start();
        // Done when the expected next picture has shown for three frames.
        ASSERT_TRUE(recorder_.waitUntil([&](const auto& f) {
            const auto runs = runsOf(f);
            return !runs.empty() && runs.back().label == c.next && runs.back().count >= 3;
        }));
        engine_.Stop();
        recorder_.setAction(nullptr);
        const auto frames = recorder_.frames();
        const auto runs = runsOf(frames);
        // Picture 0 is on screen first in every case, so only a removed picture 1 can be checked
        // as never shown.
        if (c.removed != 0) {
            EXPECT_FALSE(seen(frames, c.removed)) << labels(runs);
        }
        ASSERT_GE(runs.size(), 2u) << labels(runs);
        EXPECT_EQ(runs.front().label, 0) << labels(runs);
        EXPECT_EQ(runs.back().label, c.next) << labels(runs);
        const FrameRun& before = runs[runs.size() - 2];
        if (!c.duringTransition) {
            EXPECT_EQ(runs.size(), 2u) << "no transition: " << labels(runs);
            // Picture 0 shows on frames 0 to 2; the removal at frame 2 brings b on the next tick.
            EXPECT_EQ(before.count, 3u) << labels(runs);
        } else if (!c.throughTransition) {
            EXPECT_EQ(runs.size(), 3u) << labels(runs);
            EXPECT_EQ(before.label, Mixed) << labels(runs);
            EXPECT_EQ(before.count, 1u) << "the transition ends at once: " << labels(runs);
        } else {
            // One frame of the dropped transition, then a whole new one to the next picture.
            EXPECT_EQ(runs.size(), 3u) << labels(runs);
            EXPECT_EQ(before.label, Mixed) << labels(runs);
            EXPECT_EQ(before.count, 1u + 33u) << labels(runs);
        }
    }
}

TEST_F(SlideEngineTest, RemoveFileRemovesEveryCopyOfAPath) {
    const std::wstring a = picture(0, 320, 240), b = picture(1, 320, 240);
    init(320, 240);
    for (const auto& p : {a, b, a})
        engine_.AddFile(p.c_str());
    // Removing a before the start leaves only b, so no transition can happen, and the later
    // SetCurPlay(a) names a path no longer listed.
    engine_.RemoveFile(a.c_str());
    engine_.SetPlaySeq(1);
    engine_.SetShowTime(50);
    recorder_.setAction([this, a](int index, int) {
        if (index == 5)
            engine_.SetCurPlay(a.c_str());
    });
    engine_.Start();
    ASSERT_TRUE(recorder_.waitForFrames(20));
    engine_.Stop();
    const auto runs = runsOf(recorder_.frames());
    ASSERT_EQ(runs.size(), 1u) << labels(runs);
    EXPECT_EQ(runs[0].label, 1);
}

TEST_F(SlideEngineTest, APathListedTwiceInARowMovesOnToTheNextEntry) {
    const std::wstring a = picture(0, 400, 360), b = picture(1, 400, 360);
    init(400, 360);
    for (const auto& p : {a, a, b})
        engine_.AddFile(p.c_str());
    engine_.SetPlaySeq(1);
    engine_.SetShowTime(100);
    engine_.Start();
    // Waits until b has shown at least once.
    ASSERT_TRUE(recorder_.waitUntil([](const auto& f) { return seen(f, 1); }));
    engine_.Stop();
    const auto runs = runsOf(recorder_.frames());
    ASSERT_GE(runs.size(), 3u) << labels(runs);
    EXPECT_EQ(runs[0].label, 0);
    // The second a is passed over: a leads to b through a single transition.
    EXPECT_EQ(runs[1].label, Mixed);
    EXPECT_EQ(runs[2].label, 1);
}

TEST_F(SlideEngineTest, BadFilesLeaveTheListSilentlyWhenChosen) {
    const std::wstring a = picture(0, 320, 240);
    for (const int order : {0, 1}) {
        SCOPED_TRACE(order ? "list order" : "random order");
        init(320, 240);
        engine_.AddFile(a.c_str());
        // The bad files follow a, so with a 50 ms show time either order soon chooses one.
        for (const auto& bad : badFiles())
            engine_.AddFile(bad.c_str());
        engine_.SetPlaySeq(order);
        engine_.SetShowTime(50);
        // Starting at a, each bad file that is chosen must leave the list without a blank frame or
        // a transition, so all 25 frames stay on a.
        engine_.SetCurPlay(a.c_str());
        recorder_.clear();
        engine_.Start();
        ASSERT_TRUE(recorder_.waitForFrames(25));
        engine_.Stop();
        const auto runs = runsOf(recorder_.frames());
        ASSERT_EQ(runs.size(), 1u) << labels(runs);
        EXPECT_EQ(runs[0].label, 0);
    }
}

TEST_F(SlideEngineTest, KeepRatioChangeRefitsThePictureOnScreenAtOnce) {
    // The left half is red and the right half blue, in BGR order. At 1600 × 900 the picture fits
    // to 320 × 180 with 30-line bars.
    cv::Mat image(900, 1600, CV_8UC3, cv::Scalar(0, 0, 255));
    image(cv::Rect(800, 0, 800, 900)).setTo(cv::Scalar(255, 0, 0));
    const auto path = folder_.file("wide.png");
    ASSERT_TRUE(cv::imwrite(path.string(), image));
    const std::wstring widePath = wide(path);
    init(320, 240);
    // 1 when the 30 lines below and above the fitted picture are transparent black, 0 when the
    // picture fills the frame (opaque from the first line to the last).
    recorder_.setClassifier([](const std::uint8_t* data) {
        auto rows = [data](int first, int count, std::uint8_t alpha) {
            // i is a pixel index over rows first to first + count − 1, 320 pixels each. Alpha is
            // byte 3 of each pixel, and the transparent rows also need B, G and R to be zero.
            for (int i = first * 320; i < (first + count) * 320; ++i)
                if (data[4 * i + 3] != alpha ||
                    (alpha == 0 && (data[4 * i] | data[4 * i + 1] | data[4 * i + 2])))
                    return false;
            return true;
        };
        if (rows(0, 30, 0) && rows(210, 30, 0) && rows(30, 180, 255))
            return 1;
        return rows(0, 240, 255) ? 0 : Mixed;
    });
    engine_.AddFile(widePath.c_str());
    engine_.SetShowTime(60000);
    recorder_.setAction([this](int index, int) {
        if (index == 2)
            engine_.SetKeepRatio(false);
        if (index == 5)
            engine_.SetKeepRatio(true);
    });
    engine_.Start();
    ASSERT_TRUE(recorder_.waitForFrames(9));
    engine_.Stop();
    const auto frames = recorder_.frames();
    // Changes requested after frames 2 and 5 show on frames 3 and 6: the picture on screen is
    // refitted at once, not at the next picture.
    const int expected[] = {1, 1, 1, 0, 0, 0, 1, 1, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(frames[std::size_t(i)].label, expected[i]) << "frame " << i;
}

TEST_F(SlideEngineTest, KeepRatioChangeDropsAPictureWhoseFileWentAway) {
    const std::wstring a = picture(0, 320, 240), b = picture(1, 320, 240);
    init(320, 240);
    engine_.AddFile(a.c_str());
    engine_.AddFile(b.c_str());
    engine_.SetPlaySeq(1);
    engine_.SetShowTime(60000);
    recorder_.setAction([this, a](int index, int) {
        // The file goes away before the refit, so a cannot be decoded again and b replaces it at
        // the next tick.
        if (index == 2) {
            std::filesystem::remove(folder_.file("picture0.png"));
            engine_.SetKeepRatio(false);
        }
        // The later jump back to a must not bring it back either, leaving b on screen.
        if (index == 5)
            engine_.SetCurPlay(a.c_str());
    });
    engine_.Start();
    ASSERT_TRUE(recorder_.waitForFrames(10));
    engine_.Stop();
    const auto runs = runsOf(recorder_.frames());
    ASSERT_EQ(runs.size(), 2u) << labels(runs);
    EXPECT_EQ(runs[0].label, 0);
    EXPECT_EQ(runs[0].count, 3u);
    EXPECT_EQ(runs[1].label, 1) << "the next picture at once, without a transition";
}

TEST_F(SlideEngineTest, ClearingWhileAPictureDecodesNeverWaitsForIt) {
    // Sixteen megapixels in 26 scans, within the decoder's bounds: a good part of a second.
    const std::wstring slow = file("slow.jpg", progressiveJpeg(4096, 4096, 16));
    init(320, 240);
    engine_.AddFile(slow.c_str());
    engine_.Start();
    // The first tick is decoding by now; the list empties while it does.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    engine_.RemoveAllFiles();
    // Read right after RemoveAllFiles returns: zero frames means the call did not wait for the
    // first tick's decode to finish.
    const std::size_t framesAtClear = recorder_.frames().size();
    ASSERT_TRUE(recorder_.waitForFrames(3));
    engine_.Stop();
    EXPECT_EQ(framesAtClear, 0u) << "the list change waited for the decode";
    // The picture decoded for a list that no longer holds it is never shown.
    for (const auto& frame : recorder_.frames())
        EXPECT_EQ(frame.label, Blank);
}

TEST_F(SlideEngineTest, StopAndStartContinueWithTheSamePictureAndInitEmptiesTheList) {
    const std::wstring a = picture(0, 320, 240), b = picture(1, 320, 240), c = picture(2, 320, 240);
    init(320, 240);
    for (const auto& p : {a, b, c})
        engine_.AddFile(p.c_str());
    engine_.SetCurPlay(b.c_str());
    engine_.SetShowTime(60000);
    engine_.Start();
    ASSERT_TRUE(recorder_.waitForFrames(3));
    engine_.Stop();
    engine_.Start();
    // A second Start while running must change nothing.
    engine_.Start();
    ASSERT_TRUE(recorder_.waitForFrames(8));
    engine_.Stop();
    auto runs = runsOf(recorder_.frames());
    ASSERT_EQ(runs.size(), 1u) << labels(runs);
    // b was chosen by SetCurPlay; stopping and starting keeps it, and the 60 s show time keeps a
    // transition away.
    EXPECT_EQ(runs[0].label, 1);

    recorder_.clear();
    // The recorder is told 160 x 120 before Init, so the first frames at the new size are not
    // labelled WrongSize.
    recorder_.expect(160, 120, {});
    engine_.Init(160, 120, &recorder_);
    engine_.Start();
    ASSERT_TRUE(recorder_.waitForFrames(3));
    engine_.UnInit();
    runs = runsOf(recorder_.frames());
    ASSERT_EQ(runs.size(), 1u) << labels(runs);
    EXPECT_EQ(runs[0].label, Blank) << "right size, and the list is empty";
}

// Changes from another thread while transitions play back to back, down to deleting the engine
// while it runs: nothing may crash or touch freed memory (the sanitizer build checks).
TEST_F(SlideEngineTest, ChangesWhileTransitionsPlayNeverCrash) {
    std::vector<std::wstring> paths;
    for (int i = 0; i < 4; ++i)
        paths.push_back(picture(i, 120, 90));
    // The truncated JPEG from badFiles, so a bad file is also chosen and dropped during the run.
    paths.push_back(badFiles()[1]);
    Recorder recorder;
    // No known pictures: every right-sized frame is Blank or Mixed, so only WrongSize counts as a
    // failure.
    recorder.expect(120, 90, {});
    auto engine = std::make_unique<SlideEngine>();
    engine->Init(120, 90, &recorder);
    for (const auto& p : paths)
        engine->AddFile(p.c_str());
    // A show time of 0 keeps transitions playing back to back.
    engine->SetShowTime(0);
    engine->Start();
    // A fixed seed gives the same sequence of operations on every run.
    std::mt19937 random(12345);
    const auto until = Clock::now() + 2s;
    int operations = 0;
    while (Clock::now() < until) {
        const std::wstring& path = paths[random() % paths.size()];
        // Case 8 alone falls to the default and sleeps. The heavy operations are thinned further:
        // clearing runs on 1 in 8 of its draws, stop and start on 1 in 16, and Init on 1 in 32.
        switch (random() % 9) {
            case 0:
                engine->AddFile(path.c_str());
                break;
            case 1:
                engine->RemoveFile(path.c_str());
                break;
            case 2:
                engine->SetCurPlay(path.c_str());
                break;
            case 3:
                engine->SetKeepRatio(random() % 2 == 0);
                break;
            case 4:
                engine->SetPlaySeq(int(random() % 2));
                break;
            case 5:
                if (random() % 8 == 0) {
                    engine->RemoveAllFiles();
                    for (const auto& p : paths)
                        engine->AddFile(p.c_str());
                }
                break;
            case 6:
                if (random() % 16 == 0) {
                    engine->Stop();
                    engine->Start();
                }
                break;
            case 7:
                if (random() % 32 == 0) {
                    // Init again while running, on the same recorder, then the list is refilled
                    // and the engine started.
                    engine->Init(120, 90, &recorder);
                    for (const auto& p : paths)
                        engine->AddFile(p.c_str());
                    engine->Start();
                }
                break;
            default:
                std::this_thread::sleep_for(1ms);
                break;
        }
        ++operations;
        if (operations % 50 == 0)
            std::this_thread::sleep_for(5ms);
    }
    // Destroys the engine while it may still be running.
    engine.reset();
    const auto frames = recorder.frames();
    // More than 10 frames in 2 s shows that frames kept coming through the changes.
    EXPECT_GT(frames.size(), 10u);
    EXPECT_FALSE(seen(frames, WrongSize));
}

// A stop never waits for a decode: a big picture being decoded is given up, its decode ends by
// itself later, and the next run decodes the picture again and shows it.
TEST_F(SlideEngineTest, StopGivesUpABigDecodeWhichTheNextRunDoesAgain) {
    cv::Mat noise(4096, 4096, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
    const auto big = folder_.file("big-noise.png");
    // Random noise barely compresses and level 1 keeps the file large, so its decode can be caught
    // while it runs.
    ASSERT_TRUE(cv::imwrite(big.string(), noise, {cv::IMWRITE_PNG_COMPRESSION, 1}));
    init(320, 240);
    engine_.AddFile(wide(big).c_str());
    // BackgroundDecodes is static; zero here means no decode from an earlier test is still
    // running.
    ASSERT_EQ(SlideEngine::BackgroundDecodes(), 0);
    engine_.Start();
    const auto until = Clock::now() + 20s;
    // Polls for up to 20 s for the first tick to start the decode.
    while (SlideEngine::BackgroundDecodes() == 0 && Clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(SlideEngine::BackgroundDecodes(), 1) << "the decode did not start";
    engine_.Stop();
    // Stopped while the decode still runs: it was not waited for.
    EXPECT_EQ(SlideEngine::BackgroundDecodes(), 1);
    // The abandoned decode gets up to 60 s to finish on its own.
    const auto ends = Clock::now() + 60s;
    while (SlideEngine::BackgroundDecodes() > 0 && Clock::now() < ends)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(SlideEngine::BackgroundDecodes(), 0) << "the decode given up never ended";

    // The picture stayed listed and shows once decoded again: noise is never a blank frame.
    recorder_.clear();
    engine_.Start();
    EXPECT_TRUE(recorder_.waitUntil(
        [](const auto& frames) {
            // Any non-blank frame shows that the picture was decoded again; the 60 s wait covers a
            // second full decode.
            return std::any_of(frames.begin(), frames.end(),
                               [](const auto& f) { return f.label != Blank; });
        },
        60s));
    engine_.Stop();
}

}  // namespace
