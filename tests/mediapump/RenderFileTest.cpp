/*
 * Plays generated test media through CRenderFile and checks which way the graph was built:
 * manually from the filter descriptions loaded into the FilterDescTable singleton, or by automatic
 * rendering when the descriptions cannot serve a file. Frames reach a DescriptorReceiver as
 * NullRendererFrame descriptors, and a test waits by pumping the GLib main context until three
 * arrive. Other tests edit the description text before loading it, open missing, corrupt or
 * oversized files, and check the returned codes and the memory an open takes. TearDown empties the
 * table so each test starts from what it loads itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "CRenderFile.h"
#include "FilterDescTable.h"
#include "PeakMemory.h"
#include "PlaybackTestSupport.h"
#include "TempDir.h"
#include "filters/CNullVideoRenderer.h"

namespace {

using namespace std::chrono_literals;

// Reads the whole description file beside the program; a missing file gives an empty string.
std::string descriptionFile() {
    std::ifstream in(programFolder() / "filters.xml");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps the descriptors the renderer sends.
class DescriptorReceiver : public ISimplyCallBack {
public:
    void OnSimplyCallBack(int type, unsigned char* data, long size) override {
        std::lock_guard lock(lock_);
        // Only frame callbacks of exactly the descriptor's size are taken as descriptors; every
        // other callback records its type in |others|.
        if (type == CB_TYPE_FRAME && size == long(sizeof(NullRendererFrame))) {
            last = *reinterpret_cast<const NullRendererFrame*>(data);
            ++frames;
        } else {
            others.push_back(type);
        }
    }
    // Public so a test can hold it while reading |last|.
    std::mutex lock_;
    NullRendererFrame last{};
    std::atomic<int> frames{0};
    std::vector<int> others;
};

class RenderFileTest : public ::testing::Test {
protected:
    // The table is a singleton, so clearing it keeps one test's descriptions from reaching the
    // next.
    void TearDown() override { FilterDescTable::instance().Clear(); }

    // Opens and runs |media|; true when pictures arrive.
    bool plays(CRenderFile& file, TestMedia media, int box = 320) {
        const std::string path = testMediaPath(media);
        EXPECT_FALSE(path.empty());
        // The box height is three quarters of the width, so 320 gives 240 and 640 gives 480; a
        // negative Init code, a file without video or a failed Run all end the attempt as not
        // playing.
        if (file.Init(&receiver, CB_TYPE_FRAME, wide(path).c_str(), 0, box, box * 3 / 4) < 0 ||
            file.noVideo() || !file.Run()) {
            return false;
        }
        // Waits up to 30 seconds for three frames, running the main context meanwhile so callbacks
        // can be delivered.
        return pumpUntil([&] { return receiver.frames >= 3; }, 30s);
    }

    DescriptorReceiver receiver;
};

class ManualRenderTest : public RenderFileTest, public ::testing::WithParamInterface<TestMedia> {};

TEST_P(ManualRenderTest, ListedFormatsPlayThroughTheDescribedFilters) {
    FilterDescTable::instance().LoadText(descriptionFile());
    CRenderFile file;
    ASSERT_TRUE(plays(file, GetParam()));
    // Each listed format is expected both to take the manual path and to keep its audio.
    EXPECT_TRUE(file.renderedManually());
    EXPECT_TRUE(file.hasAudio());
    file.Free();
}

INSTANTIATE_TEST_SUITE_P(Containers, ManualRenderTest,
                         ::testing::Values(TestMedia::Mp4H264Aac720p, TestMedia::WebmVp8Vorbis,
                                           TestMedia::AviMjpegPcm, TestMedia::FlvH264Aac,
                                           TestMedia::MkvChineseName),
                         testMediaName);

TEST_F(RenderFileTest, WideNv12OrI420FileGivesFlippedDescriptorsOfTheFittedSize) {
    FilterDescTable::instance().LoadText(descriptionFile());
    CRenderFile file;
    ASSERT_TRUE(plays(file, TestMedia::Mp4H264Aac720p, 640));
    // Holding the receiver's lock keeps a late frame from rewriting |last| while it is read.
    std::lock_guard lock(receiver.lock_);
    // 1280 x 720 fitted into 640 x 480 is 640 x 360; the height is negative for the flipped
    // picture, and the size is 640 * 360 * 4 = 921600 bytes.
    EXPECT_EQ(receiver.last.width, 640);
    EXPECT_EQ(receiver.last.height, -360);
    EXPECT_EQ(receiver.last.size, 921600);
    EXPECT_EQ(receiver.last.marker, 1);
    EXPECT_NE(receiver.last.pixels, nullptr);
}

TEST_F(RenderFileTest, AListWithoutAudioDecodersFallsBackToAutomaticRendering) {
    std::string xml = descriptionFile();
    // Each pass searches from the start again because the erase shifts the text; 8 is the length
    // of "</audio>", so the whole element goes.
    for (size_t at = xml.find("<audio ftype=\"4\""); at != std::string::npos;
         at = xml.find("<audio ftype=\"4\"")) {
        xml.erase(at, xml.find("</audio>", at) + 8 - at);
    }
    ASSERT_EQ(xml.find("ftype=\"4\""), std::string::npos);
    FilterDescTable::instance().LoadText(xml);
    // Video decoders must remain, so the fallback can be caused only by the missing audio
    // decoders.
    ASSERT_FALSE(FilterDescTable::instance().role(kRoleVideoDecoder).empty());
    CRenderFile file;
    ASSERT_TRUE(plays(file, TestMedia::Mp4H264Aac720p));
    EXPECT_FALSE(file.renderedManually());
    EXPECT_TRUE(file.hasAudio());
}

TEST_F(RenderFileTest, AMalformedDescriptionFileGivesAnEmptyTableAndAutomaticRendering) {
    // The first 900 characters cut the XML off mid-document, which must leave the table empty
    // rather than partly loaded.
    FilterDescTable::instance().LoadText(descriptionFile().substr(0, 900));
    EXPECT_TRUE(FilterDescTable::instance().empty());
    CRenderFile file;
    ASSERT_TRUE(plays(file, TestMedia::WebmVp8Vorbis));
    EXPECT_FALSE(file.renderedManually());
}

TEST_F(RenderFileTest, AMissingLibraryOrClassFailsOnlyItsDescription) {
    // Two broken Matroska sources in front of the real one.
    std::string xml = descriptionFile();
    const std::string broken =
        "<source ftype=\"1\" location=\"libno-such-filters.so\" name=\"Missing\">"
        "<clsid>{8B3E6A10-7C21-4F5A-9D01-5E4A3C2B1A01}</clsid>"
        "<checkbyte>0,4,,1A45DFA3</checkbyte></source>"
        "<source ftype=\"1\" location=\"libmpfilters.so\" name=\"No class\">"
        "<clsid>{00000000-7C21-4F5A-9D01-5E4A3C2B1A01}</clsid>"
        "<checkbyte>0,4,,1A45DFA3</checkbyte></source>";
    // 6 is the length of "<list>", so the broken descriptions come first and are tried before the
    // working one; the expected count of 6 includes these two.
    xml.insert(xml.find("<list>") + 6, broken);
    FilterDescTable::instance().LoadText(xml);
    ASSERT_EQ(FilterDescTable::instance().role(kRoleFileSource).size(), 6u);
    CRenderFile file;
    ASSERT_TRUE(plays(file, TestMedia::WebmVp8Vorbis));
    EXPECT_TRUE(file.renderedManually());
}

TEST_F(RenderFileTest, AFileNotListedPlaysThroughAutomaticRendering) {
    FilterDescTable::instance().LoadText(descriptionFile());
    CRenderFile file;
    ASSERT_TRUE(plays(file, TestMedia::MpegPs));
    EXPECT_FALSE(file.renderedManually());
}

TEST_F(RenderFileTest, AnAudioOnlyFileHasNoVideo) {
    FilterDescTable::instance().LoadText(descriptionFile());
    CRenderFile file;
    const std::string path = testMediaPath(TestMedia::AudioOnly);
    // An audio-only file opens with a non-negative code but reports noVideo().
    ASSERT_GE(file.Init(&receiver, CB_TYPE_FRAME, wide(path).c_str(), 0, 320, 240), 0);
    EXPECT_TRUE(file.noVideo());
}

TEST_F(RenderFileTest, AMissingFileFailsWithALibraryCode) {
    CRenderFile file;
    const HRESULT hr = file.Init(&receiver, CB_TYPE_FRAME, L"/nonexistent/file.mp4", 0, 320, 240);
    EXPECT_LT(hr, 0);
    EXPECT_FALSE(file.prepared());
}

// A small MJPEG AVI whose main and stream headers claim 30000 x 30000 pictures.
std::string aviClaimingHugePictures(const TempDir& folder) {
    // Only a video input is encoded, so the first strf chunk in the file belongs to the video
    // stream.
    const std::string path = (folder.path() / "huge.avi").string();
    const std::string command =
        "ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=64x48:rate=5 "
        "-t 1 -c:v mjpeg '" +
        path + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Writes |v| little-endian at |at|, the byte order of AVI header fields.
    const auto put32 = [&bytes](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + std::size_t(i)] = char(v >> (8 * i));
    };
    // Finds the first occurrence of |tag| anywhere in the file's bytes.
    const auto find = [&bytes](const char* tag) {
        return std::string(bytes.begin(), bytes.end()).find(tag);
    };
    // A missing tag means an unexpected layout, and the empty path then fails the caller's
    // assertion.
    const std::size_t avih = find("avih"), strf = find("strf");
    if (avih == std::string::npos || strf == std::string::npos)
        return {};
    // avih: 8 bytes of chunk head, then eight fields before width and height.
    put32(avih + 8 + 32, 30000);
    put32(avih + 8 + 36, 30000);
    // strf of a video stream: a bitmap header, its size first, then width and height.
    put32(strf + 8 + 4, 30000);
    put32(strf + 8 + 8, 30000);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

TEST_F(RenderFileTest, APictureClaimedBeyondTheBoundsIsRefusedBeforeItIsDecoded) {
    TempDir folder;
    const std::string path = aviClaimingHugePictures(folder);
    ASSERT_FALSE(path.empty());
    // In a child of its own, so that what the attempt took is measured alone.
    const auto run = peakmemory::ofChild([&] {
        CRenderFile file;
        // The child reports whether Init refused the file with a negative code.
        return file.Init(&receiver, CB_TYPE_FRAME, wide(path).c_str(), 0, 320, 240) < 0;
    });
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(run->workResult) << "the file opened";
    // One decoded frame of the claimed size would take 30000 * 30000 * 4 = 3.6 billion bytes, so
    // growth under 256 MiB (256 << 20) shows the size was refused before a picture buffer was
    // made.
    EXPECT_LT(run->growthBytes, std::int64_t(256) << 20);
}

// What callers see of a failed open: the library's code for the platform's reason.
struct FailureCase {
    const char* name;
    std::function<std::string()> path;
    HRESULT expected;
};

class OpenFailureTest : public RenderFileTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OpenFailureTest, ReportsTheLibraryCodeOfItsCause) {
    const std::string path = GetParam().path();
    ASSERT_FALSE(path.empty());
    CRenderFile file;
    // Both sides are compared as unsigned 32-bit values, the form the expected codes are written
    // in.
    EXPECT_EQ(uint32_t(file.Init(&receiver, CB_TYPE_FRAME, wide(path).c_str(), 0, 320, 240)),
              uint32_t(GetParam().expected));
}

// Each case builds its path only when its test runs, so the corrupt file is made on demand; the
// case name becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Causes, OpenFailureTest,
    ::testing::Values(FailureCase{"SourceCannotBeLoaded",
                                  [] { return std::string("/nonexistent/file.mp4"); },
                                  HRESULT(0x80230004u)},
                      FailureCase{"InvalidFileFormat",
                                  [] { return testMediaPath(TestMedia::Corrupt); },
                                  HRESULT(0x80230007u)}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
