/*
 * Tests StreamCapture end to end against generated media files. The fixture's PlayReceiver
 * collects frames and notices. Each test adds files to a capture, calls Start, and then waits with
 * pumpUntil or pumpFor; as the tests rely on, these let the calling thread's main context run, so
 * files opened in the background are taken over and notices are delivered on that thread. Frames
 * arrive at the box size given to Advise, four bytes per pixel, and dropped-file notices carry the
 * path as UTF-16 with its size in bytes. Play mode 1 walks the list in order and mode 0 picks at
 * random. Beyond plain playback, the tests cover seeking, volume and mute, pause, next and
 * previous, and destroying the capture from inside its own callbacks.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "PlaybackTestSupport.h"
#include "mediapump/StreamCapture.h"

namespace {

using namespace std::chrono_literals;

// Upper bound for every wait that should end far sooner, so that a hang fails the test after it
// rather than stalling the run.
constexpr auto kLong = 30s;

class StreamCaptureTest : public ::testing::Test {
protected:
    // Runs once before any capture in the suite is built. It points StreamCapture at the
    // filters.xml beside the program, passed as a wide string.
    static void SetUpTestSuite() {
        StreamCapture::SetFilterDescXml(wide((programFolder() / "filters.xml").string()).c_str());
    }

    // Turns a generated test file into the wide path StreamCapture takes. An empty path is flagged
    // here but still returned, so the test goes on and fails on its own checks.
    static std::wstring media(TestMedia m) {
        const std::string path = testMediaPath(m);
        EXPECT_FALSE(path.empty()) << "ffmpeg could not make the test file";
        return wide(path);
    }

    // Encodes a wide string as UTF-16, to compare with the bytes of a dropped-file notice. Values
    // at or above 0x10000 become a surrogate pair; for example, 0x1F600 minus 0x10000 is 0xF600,
    // giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00. Smaller values are one unit each.
    static std::u16string utf16(const std::wstring& text) {
        std::u16string out;
        for (wchar_t c : text) {
            const auto v = char32_t(c);
            if (v >= 0x10000) {
                out.push_back(char16_t(0xD800 + ((v - 0x10000) >> 10)));
                out.push_back(char16_t(0xDC00 + ((v - 0x10000) & 0x3FF)));
            } else {
                out.push_back(char16_t(v));
            }
        }
        return out;
    }

    // GetCurPlay returns null when no file was ever set. An empty string stands for that case, so
    // tests can compare paths with EXPECT_EQ.
    static std::wstring curPlay(StreamCapture& capture) {
        const wchar_t* p = capture.GetCurPlay();
        return p != nullptr ? std::wstring(p) : std::wstring();
    }

    // Feeds |receiver| at 320 x 240 from |files|, played in their order.
    void playInOrder(StreamCapture& capture, const std::vector<std::wstring>& files) {
        // Mode 1 is the in-order mode that the sequential tests depend on. An empty |files| only
        // sets up the receiver and the mode, for tests that add their own entries.
        capture.Advise(320, 240, &receiver);
        capture.SetPlayMode(1);
        for (const std::wstring& file : files)
            capture.AddFile(file.c_str());
    }

    // Frames and notices from captures built in the fixture's tests; tests that need a receiver
    // that behaves differently make one locally.
    PlayReceiver receiver;
};

// True when every pixel in rows [first, last) of a frame with four bytes per pixel has its first
// three bytes at zero; the fourth byte is never checked.
bool rowsBlack(const std::vector<unsigned char>& frame, int width, int first, int last) {
    for (int y = first; y < last; ++y) {
        const unsigned char* row = frame.data() + size_t(y) * width * 4;
        for (int x = 0; x < width * 4; x += 4) {
            if (row[x] != 0 || row[x + 1] != 0 || row[x + 2] != 0) {
                return false;
            }
        }
    }
    return true;
}

// True as soon as one pixel in row y has any of its first three bytes above 60. Faint noise
// therefore does not count as picture.
bool rowHasColour(const std::vector<unsigned char>& frame, int width, int y) {
    const unsigned char* row = frame.data() + size_t(y) * width * 4;
    for (int x = 0; x < width * 4; x += 4) {
        if (row[x] > 60 || row[x + 1] > 60 || row[x + 2] > 60) {
            return true;
        }
    }
    return false;
}

TEST_F(StreamCaptureTest, WideFileInA640x480BoxGivesCanvasFramesWithBandsAboveAndBelow) {
    StreamCapture capture;
    EXPECT_EQ(capture.Advise(640, 480, &receiver), 0);
    capture.SetPlayMode(1);
    capture.AddFile(media(TestMedia::Mp4H264Aac720p).c_str());
    EXPECT_EQ(capture.Start(), 0);
    ASSERT_TRUE(pumpUntil([&] { return receiver.frames >= 5; }, kLong));
    // 640 x 480 x 4 = 1228800 bytes: the frame is the whole canvas, bands included, not just the
    // fitted picture.
    EXPECT_EQ(receiver.lastFrameSize(), 1228800);
    const std::vector<unsigned char> frame = receiver.lastFrame();
    ASSERT_EQ(frame.size(), 1228800u);
    // 16:9 fitted into 640 wide is 360 rows: 60 black rows each side.
    EXPECT_TRUE(rowsBlack(frame, 640, 0, 60));
    // Rows 420 to 479 form the 60-row band below the 360-row picture, which runs from row 60 to
    // row 419.
    EXPECT_TRUE(rowsBlack(frame, 640, 420, 480));
    EXPECT_TRUE(rowHasColour(frame, 640, 240));
    // Row 61 lies just inside the picture's top edge, so this checks that the band ends where the
    // fit says it does.
    EXPECT_TRUE(rowHasColour(frame, 640, 61));
    EXPECT_TRUE(pumpUntil([&] { return receiver.count(CB_TYPE_PLAY_END) >= 1; }, kLong));
    // A file that plays to its end must not also be reported as dropped.
    EXPECT_EQ(receiver.count(CB_TYPE_FILE_DROPPED), 0);
    EXPECT_EQ(capture.Stop(), 0);
}

TEST_F(StreamCaptureTest, A320x240BoxGives307200ByteFrames) {
    PlayReceiver other;
    StreamCapture capture;
    capture.Advise(320, 240, &other);
    capture.AddFile(media(TestMedia::WebmVp8Vorbis).c_str());
    capture.Start();
    ASSERT_TRUE(pumpUntil([&] { return other.frames >= 2; }, kLong));
    // 320 x 240 x 4 = 307200 bytes. The play mode is never set here; only the frame size is
    // checked.
    EXPECT_EQ(other.lastFrameSize(), 320 * 240 * 4);
}

// A file opened in the background is taken over by the thread that asked for it, when that
// thread's main context runs; never by the opening thread, even while nobody runs the context.
TEST_F(StreamCaptureTest, AnOpenedFileStartsOnlyWhenTheAskingThreadsContextRuns) {
    StreamCapture capture;
    capture.Advise(320, 240, &receiver);
    capture.AddFile(media(TestMedia::WebmVp8Vorbis).c_str());
    capture.Start();
    // Long enough to open and preroll the file several times over; the context is not run.
    const auto until = std::chrono::steady_clock::now() + 5s;
    // Sleeping does not run this thread's main context. A frame arriving during this loop would
    // mean the opening thread delivered it itself.
    while (receiver.frames == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(receiver.frames, 0);
    // pumpUntil does run the context, and only now may the opened file start giving frames.
    ASSERT_TRUE(pumpUntil([&] { return receiver.frames >= 2; }, kLong));
}

class StreamCaptureFormatTest : public StreamCaptureTest,
                                public ::testing::WithParamInterface<TestMedia> {};

TEST_P(StreamCaptureFormatTest, PlaysToTheEndAndStartsAgainByItself) {
    const std::wstring path = media(GetParam());
    StreamCapture capture;
    playInOrder(capture, {path});
    // Taken before Start, so the time measured covers both plays from the first open.
    const auto start = std::chrono::steady_clock::now();
    capture.Start();
    // The current path is set by Start at once, before the file has opened in the background.
    EXPECT_EQ(curPlay(capture), path);
    ASSERT_TRUE(pumpUntil([&] { return receiver.count(CB_TYPE_PLAY_END) >= 2; }, kLong));
    // Pictures and sound keep to the clock even without an audio device: two plays of a
    // one-second file cannot end much sooner than two seconds.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
    // About 25 pictures a second for one second, twice; loose for a loaded machine.
    EXPECT_GE(receiver.frames.load(), 10);
    EXPECT_EQ(receiver.lastFrameSize(), 320 * 240 * 4);
    EXPECT_EQ(receiver.count(CB_TYPE_FILE_DROPPED), 0);
    // After two ends the single file is still the current one: the in-order list wraps back onto
    // itself.
    EXPECT_EQ(curPlay(capture), path);
    capture.Stop();
}

// Each listed format runs the full-play test; testMediaName gives each instance its name.
INSTANTIATE_TEST_SUITE_P(Formats, StreamCaptureFormatTest,
                         ::testing::Values(TestMedia::WebmVp8Vorbis, TestMedia::AviMjpegPcm,
                                           TestMedia::FlvH264Aac, TestMedia::MkvChineseName,
                                           TestMedia::MpegPs),
                         testMediaName);

TEST_F(StreamCaptureTest, SequentialModeGoesToTheNextAndBackToTheFirstAfterTheLast) {
    const std::wstring a = media(TestMedia::WebmVp8Vorbis);
    const std::wstring b = media(TestMedia::FlvH264Aac);
    StreamCapture capture;
    playInOrder(capture, {a, b});
    capture.Start();
    EXPECT_EQ(curPlay(capture), a);
    ASSERT_TRUE(pumpUntil([&] { return receiver.count(CB_TYPE_PLAY_END) >= 1; }, kLong));
    // The first end moves on to b, the next file in the list.
    EXPECT_EQ(curPlay(capture), b);
    ASSERT_TRUE(pumpUntil([&] { return receiver.count(CB_TYPE_PLAY_END) >= 2; }, kLong));
    // After b, the last file, the list wraps back to a.
    EXPECT_EQ(curPlay(capture), a);
    capture.Stop();
    EXPECT_EQ(curPlay(capture), a) << "the path stays after Stop";
    // End notices come through the main context of the thread that started playback.
    for (const Notice& n : receiver.notices()) {
        // Each notice records the thread it arrived on, so a notice sent from a worker thread
        // fails here.
        EXPECT_EQ(n.thread, std::this_thread::get_id());
    }
}

TEST_F(StreamCaptureTest, RandomModeWithOneFilePlaysItAgain) {
    const std::wstring a = media(TestMedia::WebmVp8Vorbis);
    StreamCapture capture;
    capture.Advise(320, 240, &receiver);
    // Mode 0 picks at random. With one file it can only pick the same file again, so three ends
    // come with no drop.
    capture.SetPlayMode(0);
    capture.AddFile(a.c_str());
    capture.Start();
    ASSERT_TRUE(pumpUntil([&] { return receiver.count(CB_TYPE_PLAY_END) >= 3; }, kLong));
    EXPECT_EQ(receiver.count(CB_TYPE_FILE_DROPPED), 0);
    EXPECT_EQ(curPlay(capture), a);
}

TEST_F(StreamCaptureTest, UnplayableFilesAreDroppedWithTheirUtf16PathAndTheNextPlays) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(testMediaPath(TestMedia::Corrupt)).parent_path();
    // A file name that is never created in the media folder, so opening it fails.
    const std::wstring missing = wide((folder / "does-not-exist-\xE6\x96\x87.mp4").string());
    // The folder itself: a directory, not a playable file.
    const std::wstring directory = wide(folder.string());
    const std::wstring corrupt = media(TestMedia::Corrupt);
    const std::wstring audioOnly = media(TestMedia::AudioOnly);
    const std::wstring good = media(TestMedia::WebmVp8Vorbis);
    StreamCapture capture;
    // Only the receiver and mode are set here; the five paths are added below, with the one good
    // file last.
    playInOrder(capture, {});
    for (const std::wstring& p : {missing, directory, corrupt, audioOnly, good}) {
        capture.AddFile(p.c_str());
    }
    capture.Start();
    // Each of the four bad entries is dropped in turn before the good file plays, one notice each,
    // in list order.
    ASSERT_TRUE(pumpUntil([&] { return receiver.notices().size() >= 4; }, kLong));
    const std::vector<Notice> notices = receiver.notices();
    ASSERT_EQ(notices.size(), 4u);
    const std::wstring expected[] = {missing, directory, corrupt, audioOnly};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(notices[i].type, CB_TYPE_FILE_DROPPED);
        EXPECT_EQ(notices[i].path, utf16(expected[i]));
        // The size is in bytes: two for each UTF-16 unit.
        EXPECT_EQ(notices[i].size, long(utf16(expected[i]).size() * 2));
    }
    // After the four drops, the good file is the one playing.
    EXPECT_EQ(curPlay(capture), good);
    EXPECT_TRUE(pumpUntil([&] { return receiver.frames >= 3; }, kLong));
}

TEST_F(StreamCaptureTest, AListWhoseOnlyFileFailsGivesOneNoticeAndNothingElse) {
    const std::wstring corrupt = media(TestMedia::Corrupt);
    StreamCapture capture;
    capture.Advise(320, 240, &receiver);
    capture.AddFile(corrupt.c_str());
    EXPECT_EQ(capture.Start(), 0);
    ASSERT_TRUE(pumpUntil([&] { return !receiver.notices().empty(); }, kLong));
    // Extra time to catch a second notice, which would come if the only, failing file were opened
    // again.
    pumpFor(500ms);
    ASSERT_EQ(receiver.notices().size(), 1u);
    EXPECT_EQ(receiver.notices()[0].type, CB_TYPE_FILE_DROPPED);
    // The failed file delivered no frame before it was dropped.
    EXPECT_EQ(receiver.frames.load(), 0);
    int current = 0;
    int duration = 0;
    // With nothing playing, GetPlayTimeInfo reports false.
    EXPECT_FALSE(capture.GetPlayTimeInfo(&current, &duration));
}

// A Matroska file cut before its first cluster: headers intact, not one picture. It ends at
// once; opened again at each end it would keep a core busy for good.
TEST_F(StreamCaptureTest, AFileThatEndsBeforeItsFirstPictureIsDroppedNotReopened) {
    namespace fs = std::filesystem;
    const std::string whole = testMediaPath(TestMedia::MkvChineseName);
    ASSERT_FALSE(whole.empty());
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The cut keeps every byte before the first occurrence of this marker. The copy keeps the
    // file's start and loses everything after it.
    const std::size_t cluster = bytes.find("\x1F\x43\xB6\x75");
    ASSERT_NE(cluster, std::string::npos);
    const fs::path cut =
        fs::path(whole).parent_path() / ("cut-" + std::to_string(getpid()) + ".mkv");
    // The temporary ofstream is closed at the end of this statement, so the file is complete on
    // disk before it is played.
    std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(cluster));

    StreamCapture capture;
    playInOrder(capture, {wide(cut.string())});
    capture.Start();
    ASSERT_TRUE(pumpUntil([&] { return !receiver.notices().empty(); }, kLong));
    // A further second shows whether reopening at each end would keep adding notices.
    pumpFor(1s);
    const std::vector<Notice> notices = receiver.notices();
    ASSERT_EQ(notices.size(), 1u) << "notices: " << notices.size();
    EXPECT_EQ(notices[0].type, CB_TYPE_FILE_DROPPED);
    int current = 0;
    int duration = 0;
    // A file that was dropped leaves nothing playing, so no time info is available.
    EXPECT_FALSE(capture.GetPlayTimeInfo(&current, &duration)) << "still playing";
    capture.Stop();
    fs::remove(cut);
}

TEST_F(StreamCaptureTest, AFileThatBreaksInTheMiddleEndsOrIsDroppedAndTheNextPlays) {
    namespace fs = std::filesystem;
    const std::string whole = testMediaPath(TestMedia::FlvH264Aac);
    ASSERT_FALSE(whole.empty());
    const fs::path broken =
        fs::path(whole).parent_path() / ("broken-" + std::to_string(getpid()) + ".flv");
    // overwrite_existing replaces a file of the same name that is already in the folder.
    fs::copy_file(whole, broken, fs::copy_options::overwrite_existing);
    // The second half overwritten with noise.
    const auto size = fs::file_size(broken);
    {
        std::FILE* f = std::fopen(broken.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // From the midpoint to the end, each byte becomes (i * 131) & 0xFF, while the first half
        // stays intact. For example, offset 1000 gets 131000 & 0xFF = 0xB8.
        std::fseek(f, long(size / 2), SEEK_SET);
        for (auto i = size / 2; i < size; ++i) {
            std::fputc(int((i * 131) & 0xFF), f);
        }
        std::fclose(f);
    }
    const std::wstring next = media(TestMedia::WebmVp8Vorbis);
    StreamCapture capture;
    playInOrder(capture, {wide(broken.string()), next});
    capture.Start();
    // Whether the broken file plays to an end or is dropped, the list must reach |next|.
    EXPECT_TRUE(pumpUntil([&] { return curPlay(capture) == next; }, kLong));
    EXPECT_TRUE(pumpUntil([&] { return receiver.frames >= 3; }, kLong));
    capture.Stop();
    fs::remove(broken);
}

TEST_F(StreamCaptureTest, RemovingThePlayingFileDropsItAndPlaysTheNext) {
    const std::wstring a = media(TestMedia::WebmVp8Vorbis);
    const std::wstring b = media(TestMedia::AviMjpegPcm);
    StreamCapture capture;
    // |a| appears twice so that removing it by path can be seen to take both entries.
    playInOrder(capture, {a, b, a});
    capture.Start();
    ASSERT_TRUE(pumpUntil([&] { return receiver.frames >= 1; }, kLong));
    // RemoveFile delivers the drop notice before it returns: the count is checked right after the
    // call, without pumping.
    capture.RemoveFile(a.c_str());
    ASSERT_EQ(receiver.count(CB_TYPE_FILE_DROPPED), 1);
    EXPECT_EQ(receiver.notices().back().path, utf16(a));
    EXPECT_EQ(receiver.notices().back().size, long(a.size() * 2));
    // Removing the playing file moves on at once to b.
    EXPECT_EQ(curPlay(capture), b);
    // Both entries of |a| are gone: after |b| ends, |b| comes again.
    ASSERT_TRUE(pumpUntil([&] { return receiver.count(CB_TYPE_PLAY_END) >= 1; }, kLong));
    EXPECT_EQ(curPlay(capture), b);
    // After RemoveAllFiles, no more frames arrive even while the context runs.
    capture.RemoveAllFiles();
    const int frames = receiver.frames;
    pumpFor(300ms);
    EXPECT_EQ(receiver.frames.load(), frames);
}

TEST_F(StreamCaptureTest, SetCurPlayOpensAFileOutsideTheListAndDropsOneThatFails) {
    const std::wstring a = media(TestMedia::WebmVp8Vorbis);
    const std::wstring b = media(TestMedia::AviMjpegPcm);
    const std::wstring corrupt = media(TestMedia::Corrupt);
    StreamCapture capture;
    playInOrder(capture, {a});
    // There is no Start call: SetCurPlay itself begins playback of b, which is not in the list.
    capture.SetCurPlay(b.c_str());
    EXPECT_EQ(curPlay(capture), b);
    // An outside file that fails is dropped like a list entry.
    capture.SetCurPlay(corrupt.c_str());
    ASSERT_TRUE(pumpUntil([&] { return receiver.count(CB_TYPE_FILE_DROPPED) >= 1; }, kLong));
    ASSERT_EQ(receiver.count(CB_TYPE_FILE_DROPPED), 1);
    EXPECT_EQ(receiver.notices().back().path, utf16(corrupt));
    // Once the failed outside file is dropped, playback falls back to the list's only file.
    EXPECT_EQ(curPlay(capture), a);
    EXPECT_TRUE(pumpUntil([&] { return receiver.frames >= 2; }, kLong));
}

TEST_F(StreamCaptureTest, SetPlayTimeSeeksOnlyOnceTheDurationIsKnown) {
    StreamCapture capture;
    playInOrder(capture, {media(TestMedia::Mp4Long)});
    capture.Start();
    // The first seek, while the file opens, is accepted and must not move.
    EXPECT_TRUE(capture.SetPlayTime(30000));
    ASSERT_TRUE(pumpUntil([&] { return receiver.frames >= 1; }, kLong));
    pumpFor(300ms);
    int current = -1;
    int duration = -1;
    ASSERT_TRUE(capture.GetPlayTimeInfo(&current, &duration));
    EXPECT_LT(current, 10000) << "the first seek must not move";
    // Mp4Long lasts about 40 s. The duration is reported in milliseconds and checked to within one
    // second.
    EXPECT_NEAR(duration, 40000, 1000);
    // Now that the duration is known, the same seek is carried out.
    EXPECT_TRUE(capture.SetPlayTime(30000));
    ASSERT_TRUE(pumpUntil(
        [&] { return capture.GetPlayTimeInfo(&current, &duration) && current >= 29000; }, kLong));
    // The file has not yet reached its end after the seek.
    EXPECT_LT(current, 40000);
    capture.Stop();
    // After Stop, both calls report false because no file is playing.
    EXPECT_FALSE(capture.GetPlayTimeInfo(&current, &duration));
    EXPECT_FALSE(capture.SetPlayTime(0));
}

// The file opens in the background; the calls a page makes right after Start are not lost.
TEST_F(StreamCaptureTest, SeekAndVolumeRightAfterStartAreKeptForTheOpeningFile) {
    StreamCapture capture;
    playInOrder(capture, {media(TestMedia::Mp4Long)});
    capture.Start();
    // The seek is accepted while the file is still opening, but, as checked below, it does not
    // move the position.
    EXPECT_TRUE(capture.SetPlayTime(30000));
    // A level set while the file opens is kept and reads back at once.
    EXPECT_EQ(capture.AdjustRenderVolume(-2000), 0);
    int volume = 0;
    ASSERT_TRUE(capture.GetVolume(&volume));
    EXPECT_EQ(volume, -2000);
    int current = 0;
    int duration = 0;
    ASSERT_TRUE(pumpUntil([&] { return capture.GetPlayTimeInfo(&current, &duration); }, kLong));
    ASSERT_TRUE(capture.GetVolume(&volume));
    EXPECT_EQ(volume, -2000) << "the opened file took the level over";
    EXPECT_LT(current, 10000) << "a seek before the duration is known does not move";
    capture.Stop();
}

TEST_F(StreamCaptureTest, VolumeIsReadBackAndUnmuteRestoresFullVolume) {
    StreamCapture capture;
    // Before Advise and any file, the current path is null.
    EXPECT_EQ(capture.GetCurPlay(), nullptr);
    int volume = 1;
    // Both volume setters return -1 and GetVolume returns false while no file has ever been
    // opened.
    EXPECT_EQ(capture.AdjustVolume(1), -1);
    EXPECT_EQ(capture.AdjustRenderVolume(-1000), -1);
    EXPECT_FALSE(capture.GetVolume(&volume));
    // With null arguments, the format calls fail with E_FAIL.
    EXPECT_EQ(capture.SetFormatInTransFilter(nullptr, 0), long(E_FAIL));
    EXPECT_EQ(capture.GetFormatInTransFilter(nullptr), long(E_FAIL));

    capture.Advise(320, 240, &receiver);
    capture.AddFile(media(TestMedia::WebmVp8Vorbis).c_str());
    capture.Start();
    ASSERT_TRUE(pumpUntil([&] { return capture.GetVolume(&volume); }, kLong));
    // A freshly opened file starts at 0, full volume.
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(capture.AdjustRenderVolume(-3000), 0);
    ASSERT_TRUE(capture.GetVolume(&volume));
    EXPECT_EQ(volume, -3000);
    capture.MuteAudio(true);
    ASSERT_TRUE(capture.GetVolume(&volume));
    // Mute reads back as -10000.
    EXPECT_EQ(volume, -10000);
    capture.MuteAudio(false);
    ASSERT_TRUE(capture.GetVolume(&volume));
    // Unmute gives 0, not the -3000 set before muting.
    EXPECT_EQ(volume, 0);
    // AdjustVolume(0) lowers the level: two calls take 0 to -2000, so each step is 1000.
    EXPECT_EQ(capture.AdjustVolume(0), 0);
    EXPECT_EQ(capture.AdjustVolume(0), 0);
    ASSERT_TRUE(capture.GetVolume(&volume));
    EXPECT_EQ(volume, -2000);
    // Five raises from -2000 stop at 0; the level does not go above it.
    for (int i = 0; i < 5; ++i) {
        capture.AdjustVolume(1);
    }
    ASSERT_TRUE(capture.GetVolume(&volume));
    EXPECT_EQ(volume, 0);
    // 100 and -10001 lie just outside 0 and the -10000 mute level, and both are refused.
    EXPECT_EQ(capture.AdjustRenderVolume(100), -1);
    EXPECT_EQ(capture.AdjustRenderVolume(-10001), -1);
    capture.Stop();
    // After Stop, AdjustVolume still succeeds because a file was opened once.
    EXPECT_EQ(capture.AdjustVolume(1), 0) << "a file was opened once";
}

TEST_F(StreamCaptureTest, StopEndsDeliveryAndStartResumesThePlayList) {
    const std::wstring a = media(TestMedia::WebmVp8Vorbis);
    StreamCapture capture;
    capture.Advise(320, 240, &receiver);
    capture.AddFile(a.c_str());
    capture.Start();
    ASSERT_TRUE(pumpUntil([&] { return receiver.frames >= 2; }, kLong));
    EXPECT_EQ(capture.Stop(), 0);
    const int frames = receiver.frames;
    pumpFor(300ms);
    EXPECT_EQ(receiver.frames.load(), frames);
    // Stop is not an end: it sends no PLAY_END notice.
    EXPECT_EQ(receiver.count(CB_TYPE_PLAY_END), 0);
    // Start after Stop plays the same list again, giving new frames.
    EXPECT_EQ(capture.Start(), 0);
    EXPECT_TRUE(pumpUntil([&] { return receiver.frames > frames + 2; }, kLong));
}

// A FIFO (or any file that is not a regular one) would block its reader in open() until a
// writer comes. It must be dropped without being opened; a watchdog stands in as the writer
// after a long while so that a regression fails here instead of hanging the run.
TEST_F(StreamCaptureTest, AFifoIsDroppedWithoutBlockingAndTheNextFilePlays) {
    namespace fs = std::filesystem;
    // The FIFO is made in the media folder; the process id keeps its name apart from other runs.
    const fs::path fifo = fs::path(testMediaPath(TestMedia::Corrupt)).parent_path() /
                          ("waiting-" + std::to_string(getpid()) + ".mp4");
    // Removes any file already at that path, so mkfifo does not fail on an existing name.
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::wstring good = media(TestMedia::WebmVp8Vorbis);
    // |started| is set only after Start returns; |rescued| records whether the watchdog had to
    // act.
    std::atomic<bool> started{false};
    std::atomic<bool> rescued{false};
    std::thread watchdog([&] {
        // Waits up to 20 s for Start to return. If it has not, the watchdog opens the FIFO
        // read-write, which lets a blocked reader's open() complete, then holds it for a second.
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!started && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        if (!started) {
            rescued = true;
            const int fd = open(fifo.c_str(), O_RDWR);
            std::this_thread::sleep_for(1s);
            if (fd >= 0) {
                close(fd);
            }
        }
    });
    StreamCapture capture;
    playInOrder(capture, {wide(fifo.string()), good});
    capture.Start();
    started = true;
    watchdog.join();
    // |rescued| is true only if Start was still blocked after 20 s.
    EXPECT_FALSE(rescued) << "opening the FIFO blocked until a writer came";
    ASSERT_TRUE(pumpUntil([&] { return receiver.count(CB_TYPE_FILE_DROPPED) >= 1; }, kLong));
    ASSERT_EQ(receiver.count(CB_TYPE_FILE_DROPPED), 1);
    EXPECT_EQ(receiver.notices()[0].path, utf16(wide(fifo.string())));
    // The FIFO is dropped and the next file plays.
    EXPECT_EQ(curPlay(capture), good);
    EXPECT_TRUE(pumpUntil([&] { return receiver.frames >= 3; }, kLong));
    capture.Stop();
    fs::remove(fifo);
}

// The user's level and mute belong to the play list, not to one file.
TEST_F(StreamCaptureTest, VolumeAndMuteStayWhenThePlayListMovesOn) {
    const std::wstring a = media(TestMedia::WebmVp8Vorbis);
    const std::wstring b = media(TestMedia::AviMjpegPcm);
    StreamCapture capture;
    playInOrder(capture, {a, b});
    capture.Start();
    int opened = 1;
    // GetVolume succeeds once a file is playing, so this waits for the first file.
    ASSERT_TRUE(pumpUntil([&] { return capture.GetVolume(&opened); }, kLong));
    ASSERT_EQ(capture.AdjustRenderVolume(-1000), 0);
    struct Step {
        const char* what;
        std::function<void()> change;
        int expected;
    };
    // Each step changes the level, then waits for the playing file to end and checks that the next
    // file took the level over: -1000 kept, mute -10000, unmute 0 rather than -1000, then -2500.
    const Step steps[] = {
        {"level", [] {}, -1000},
        {"mute", [&] { capture.MuteAudio(true); }, -10000},
        {"unmute", [&] { capture.MuteAudio(false); }, 0},
        {"level again", [&] { capture.AdjustRenderVolume(-2500); }, -2500},
    };
    int ends = 0;
    for (const Step& step : steps) {
        step.change();
        // The running total of ends expected after this step, since the two files alternate.
        ++ends;
        ASSERT_TRUE(pumpUntil([&] { return receiver.count(CB_TYPE_PLAY_END) >= ends; }, kLong))
            << step.what;
        // The next file opens in the background; until it plays, the level read is the stopped
        // pipeline's, so the next file's level is waited for rather than read at once.
        int volume = 1;
        // The result is not asserted; the EXPECT below reports the level actually read.
        pumpUntil([&] { return capture.GetVolume(&volume) && volume == step.expected; }, kLong);
        EXPECT_EQ(volume, step.expected) << step.what << " after the move to the next file";
    }
    EXPECT_EQ(receiver.count(CB_TYPE_FILE_DROPPED), 0);
}

// Deletes the capture from its own end notice, as the contract allows on the caller's thread.
class DeletingReceiver : public PlayReceiver {
public:
    // The base class counts the notice first. The capture is then destroyed on an end or a drop;
    // other notice types leave it alive.
    void OnSimplyCallBack(int type, unsigned char* data, long size) override {
        PlayReceiver::OnSimplyCallBack(type, data, size);
        if (type == CB_TYPE_PLAY_END || type == CB_TYPE_FILE_DROPPED) {
            owned.reset();
        }
    }
    // The capture under test. It is reset from inside its own callback.
    std::unique_ptr<StreamCapture> owned;
};

TEST_F(StreamCaptureTest, TheReceiverMayDestroyTheCaptureFromAnEndOrDropNotice) {
    // One file that ends and one that fails, so that destruction is tried from both notice paths.
    for (TestMedia m : {TestMedia::WebmVp8Vorbis, TestMedia::Corrupt}) {
        DeletingReceiver deleting;
        deleting.owned = std::make_unique<StreamCapture>();
        deleting.owned->Advise(320, 240, &deleting);
        deleting.owned->SetPlayMode(1);
        deleting.owned->AddFile(media(m).c_str());
        // A second file that would play next if the capture survived the notice.
        deleting.owned->AddFile(media(TestMedia::AviMjpegPcm).c_str());
        deleting.owned->Start();
        ASSERT_TRUE(pumpUntil([&] { return deleting.owned == nullptr; }, kLong));
        pumpFor(200ms);
        // Exactly one notice: nothing arrives after the capture is destroyed.
        EXPECT_EQ(deleting.count(CB_TYPE_PLAY_END) + deleting.count(CB_TYPE_FILE_DROPPED), 1);
    }
}

}  // namespace

namespace {

// Destroys the capture only on a dropped-file notice; end notices leave it alive.
class DropDeletingReceiver : public PlayReceiver {
public:
    void OnSimplyCallBack(int type, unsigned char* data, long size) override {
        PlayReceiver::OnSimplyCallBack(type, data, size);
        if (type == CB_TYPE_FILE_DROPPED) {
            owned.reset();
        }
    }
    std::unique_ptr<StreamCapture> owned;
};

// Removing the playing file starts the next one; that one fails, and the receiver destroys the
// capture from its dropped-file notice, inside RemoveFile.
TEST_F(StreamCaptureTest, TheReceiverMayDestroyTheCaptureFromANoticeInsideRemoveFile) {
    const std::wstring playing = media(TestMedia::WebmVp8Vorbis);
    DropDeletingReceiver deleting;
    deleting.owned = std::make_unique<StreamCapture>();
    deleting.owned->Advise(320, 240, &deleting);
    deleting.owned->SetPlayMode(1);
    deleting.owned->AddFile(playing.c_str());
    deleting.owned->AddFile(media(TestMedia::Corrupt).c_str());
    deleting.owned->Start();
    // Waits until the first file is playing, so that RemoveFile removes the playing file.
    ASSERT_TRUE(pumpUntil([&] { return deleting.frames >= 1; }, kLong));
    ASSERT_NE(deleting.owned, nullptr);
    // Dropping the playing file sends its notice inside RemoveFile, and the receiver destroys the
    // capture there.
    deleting.owned->RemoveFile(playing.c_str());
    // |owned| is already null when RemoveFile returns.
    EXPECT_EQ(deleting.owned, nullptr);
    // The removal's notice destroyed the capture while the next file was being opened in the
    // background: that open is forgotten with it, and nothing more arrives from it.
    pumpFor(1s);
    // Only the removed file's drop is reported; the corrupt file's failed open never produces a
    // notice.
    ASSERT_EQ(deleting.count(CB_TYPE_FILE_DROPPED), 1);
    EXPECT_EQ(deleting.notices().back().path, utf16(playing));
}

// Copies of the 40-second file under names of their own: a play list whose files do not end
// while a test moves between them.
std::vector<std::wstring> longCopies(const std::vector<std::string>& names) {
    namespace fs = std::filesystem;
    const fs::path original = testMediaPath(TestMedia::Mp4Long);
    std::vector<std::wstring> copies;
    for (const std::string& name : names) {
        // Each copy is named from its |name| and placed beside the original. skip_existing reuses
        // a copy already there.
        const fs::path copy = original.parent_path() / ("long-" + name + ".mp4");
        std::error_code error;
        fs::copy_file(original, copy, fs::copy_options::skip_existing, error);
        // A failed copy is reported, but its path is still added to the list.
        EXPECT_FALSE(error) << error.message();
        copies.push_back(wide(copy.string()));
    }
    return copies;
}

// Returns the position in milliseconds, or -1 when nothing is playing.
int playPosition(StreamCapture& capture) {
    int current = -1;
    int duration = -1;
    return capture.GetPlayTimeInfo(&current, &duration) ? current : -1;
}

TEST_F(StreamCaptureTest, PauseHoldsPictureAndPositionAndResumeGoesOn) {
    StreamCapture capture;
    // Pause and Resume both fail before any file exists.
    EXPECT_FALSE(capture.Pause()) << "nothing plays yet";
    EXPECT_FALSE(capture.Resume());
    playInOrder(capture, {media(TestMedia::Mp4Long)});
    capture.Start();
    // Asked for while the file still opens: it starts held.
    EXPECT_TRUE(capture.Pause());
    EXPECT_TRUE(capture.IsPaused());
    // A known position shows that the held file has been taken over.
    ASSERT_TRUE(pumpUntil([&] { return playPosition(capture) >= 0; }, kLong));
    pumpFor(1500ms);
    // Taken over, it shows its first picture and holds (running, the five-a-second file would
    // give seven or eight here).
    EXPECT_TRUE(pumpUntil([&] { return receiver.frames >= 1; }, kLong));
    EXPECT_LE(receiver.frames.load(), 2) << "a file opened while paused must not run";
    // Under 500 ms: the held file has not moved.
    EXPECT_LT(playPosition(capture), 500);

    EXPECT_TRUE(capture.Resume());
    EXPECT_FALSE(capture.IsPaused());
    // Resume lets the position advance past 1.5 s.
    ASSERT_TRUE(pumpUntil([&] { return playPosition(capture) >= 1500; }, kLong));
    EXPECT_TRUE(capture.Pause());
    pumpFor(300ms);  // pictures already on their way arrive
    const int frames = receiver.frames;
    const int position = playPosition(capture);
    pumpFor(1500ms);
    EXPECT_EQ(receiver.frames.load(), frames);
    // Held: the position stays within 50 ms of where it was.
    EXPECT_NEAR(playPosition(capture), position, 50);
    EXPECT_EQ(receiver.count(CB_TYPE_PLAY_END), 0);

    // A seek while held shows the picture there and stays held.
    EXPECT_TRUE(capture.SetPlayTime(20000));
    // The seek produces a new picture even while paused.
    ASSERT_TRUE(pumpUntil([&] { return receiver.frames > frames; }, kLong));
    // The picture lands within 1.1 s of the 20 s target.
    EXPECT_NEAR(playPosition(capture), 20000, 1100);
    EXPECT_TRUE(capture.IsPaused());

    // Start, as the page's play button calls it, lets a held file go on.
    EXPECT_EQ(capture.Start(), 0);
    EXPECT_FALSE(capture.IsPaused());
    ASSERT_TRUE(pumpUntil([&] { return playPosition(capture) >= 21500; }, kLong));
    EXPECT_EQ(receiver.count(CB_TYPE_FILE_DROPPED), 0);
    capture.Stop();
    // After Stop, Pause fails again, as before any file.
    EXPECT_FALSE(capture.Pause());
}

TEST_F(StreamCaptureTest, NextAndPreviousMoveThroughTheListInOrderAndWrap) {
    const std::vector<std::wstring> files = longCopies({"a", "b", "c"});
    StreamCapture capture;
    playInOrder(capture, files);
    capture.Start();
    ASSERT_TRUE(pumpUntil([&] { return receiver.frames >= 1; }, kLong));
    ASSERT_EQ(curPlay(capture), files[0]);
    const struct {
        bool next;
        size_t expected;
    } steps[] = {{true, 1}, {true, 2}, {true, 0}, {false, 2}, {false, 1}, {false, 0}};
    for (const auto& step : steps) {
        // Pausing first: either way moves on and plays.
        ASSERT_TRUE(capture.Pause());
        const int frames = receiver.frames;
        if (step.next) {
            capture.PlayNext();
        } else {
            capture.PlayPrevious();
        }
        EXPECT_EQ(curPlay(capture), files[step.expected]) << (step.next ? "next" : "previous");
        // Moving to another file clears the pause.
        EXPECT_FALSE(capture.IsPaused());
        // Three new frames show the new file is playing.
        ASSERT_TRUE(pumpUntil([&] { return receiver.frames >= frames + 3; }, kLong));
    }
    // The 40-second copies never end during the moves, and none is dropped.
    EXPECT_EQ(receiver.count(CB_TYPE_PLAY_END), 0);
    EXPECT_EQ(receiver.count(CB_TYPE_FILE_DROPPED), 0);
    capture.Stop();
}

TEST_F(StreamCaptureTest, AtRandomNextPicksAnotherFileAndPreviousRetracesThem) {
    const std::vector<std::wstring> files = longCopies({"w", "x", "y", "z"});
    StreamCapture capture;
    capture.Advise(320, 240, &receiver);
    capture.SetPlayMode(0);
    for (const std::wstring& file : files) {
        capture.AddFile(file.c_str());
    }
    capture.Start();
    // The file chosen by Start is the first entry in the history.
    std::vector<std::wstring> played{curPlay(capture)};
    for (int i = 0; i < 4; ++i) {
        const int frames = receiver.frames;
        // Waits for a frame before each move, so the current file is playing when Next is called.
        ASSERT_TRUE(pumpUntil([&] { return receiver.frames >= frames + 1; }, kLong));
        capture.PlayNext();
        EXPECT_NE(curPlay(capture), played.back()) << "next never repeats the playing file";
        played.push_back(curPlay(capture));
    }
    // Back through what played, newest first.
    for (size_t i = played.size() - 1; i > 0; --i) {
        const int frames = receiver.frames;
        ASSERT_TRUE(pumpUntil([&] { return receiver.frames >= frames + 1; }, kLong));
        capture.PlayPrevious();
        EXPECT_EQ(curPlay(capture), played[i - 1]);
    }
    // The file reached at the end of the moves still delivers frames.
    ASSERT_TRUE(pumpUntil([&] { return receiver.frames >= 1; }, kLong));
    EXPECT_EQ(receiver.count(CB_TYPE_FILE_DROPPED), 0);
    capture.Stop();
}

TEST_F(StreamCaptureTest, NextAndPreviousOnAnEmptyListDoNothing) {
    StreamCapture capture;
    capture.Advise(320, 240, &receiver);
    capture.PlayNext();
    capture.PlayPrevious();
    // Next and Previous on an empty list set no current path.
    EXPECT_EQ(capture.GetCurPlay(), nullptr);
    pumpFor(200ms);
    // No notice of any kind is sent.
    EXPECT_TRUE(receiver.notices().empty());
}

}  // namespace
