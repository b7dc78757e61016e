/*
 * Tests PictureReader and PictureHeader against pictures encoded at test time with OpenCV and
 * against hand-altered bytes. Helpers build files whose headers lie: a PNG or JPEG rewritten to
 * claim another size, and a small deflated TIFF whose directory names one or more sizes; cut
 * truncates any file. PictureHeader::parse is checked for the format, the claimed size and whether
 * the file reaches its end. PictureReader::readBgra is checked for top-down BGRA output from
 * alpha, grey and 16-bit input, and for an empty result on every file that is not a whole picture
 * within the pixel bound. One test measures memory growth to show that a TIFF naming a huge size
 * first is refused with less memory than one picture at the bound.
 */
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <zlib.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "PictureHeader.h"
#include "PictureReader.h"
#include "SlideTestSupport.h"
#include "support/PeakMemory.h"

namespace {

// Throws instead of returning empty bytes, so a test never goes on with a file OpenCV could not
// write.
std::vector<std::uint8_t> encode(const std::string& ext, const cv::Mat& image,
                                 const std::vector<int>& params = {}) {
    std::vector<std::uint8_t> bytes;
    if (!cv::imencode(ext, image, bytes, params))
        throw std::runtime_error("cannot encode " + ext);
    return bytes;
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Computes the CRC-32 that PNG chunks carry, bit by bit with the reflected polynomial. Starting
// from all ones and inverting at the end are part of that standard.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Big-endian, as PNG stores its integers.
void putBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// A real PNG whose header claims |width| x |height|, with a valid header checksum.
std::vector<std::uint8_t> pngClaiming(std::uint32_t width, std::uint32_t height) {
    // The offsets follow the PNG layout. After the 8 signature bytes comes the first chunk, IHDR,
    // with its length at 8, its type at 12, the width at 16 and the height at 20. Its CRC covers
    // the type and 13 data bytes, 17 bytes from offset 12, and sits at 12 + 17 = 29.
    auto bytes = encode(".png", quadrants(8, 8));
    putBe32(&bytes[16], width);
    putBe32(&bytes[20], height);
    putBe32(&bytes[29], crc32(&bytes[12], 17));
    return bytes;
}

// A real JPEG whose frame header claims |width| x |height|.
std::vector<std::uint8_t> jpegClaiming(std::uint16_t width, std::uint16_t height) {
    auto bytes = encode(".jpg", quadrants(16, 16));
    // Looks for the first baseline frame marker FF C0. It is followed by a 2-byte length and a
    // 1-byte precision, so the height starts at i + 5 and the width at i + 7, both big-endian. The
    // loop bound keeps i + 8 inside the file.
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = std::uint8_t(height >> 8);
            bytes[i + 6] = std::uint8_t(height);
            bytes[i + 7] = std::uint8_t(width >> 8);
            bytes[i + 8] = std::uint8_t(width);
            return bytes;
        }
    }
    // Throws when no baseline marker is found, rather than returning an unaltered file.
    throw std::runtime_error("no baseline frame header");
}

// This TIFF is little-endian ("II"), so every field is written low byte first.
void putLe16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void putLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    putLe16(out, v & 0xFFFF);
    putLe16(out, v >> 16);
}

// A deflated 8-bit grey TIFF of |width| x |height| black pixels, whose every strip is the same
// few compressed bytes; |sizes| are the (width, height) pairs its directory names, first ones
// first (a decoder keeps those and ignores later duplicates).
std::vector<std::uint8_t> tiffNaming(
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes) {
    const std::uint32_t width = sizes.front().first;
    const std::uint32_t height = sizes.front().second;
    constexpr std::uint32_t RowsPerStrip = 16;
    // Sizes beyond what the reader accepts keep a short directory: they are refused unread.
    const std::uint32_t strips =
        std::min<std::uint32_t>((height + RowsPerStrip - 1) / RowsPerStrip, 1u << 12);
    // One strip of zeros, with the row width capped at 65536 bytes. Deflated at level 9 it shrinks
    // to a few bytes, and every strip offset written below points at this single copy.
    std::vector<std::uint8_t> zeros(
        std::size_t(std::min<std::uint32_t>(width, 1u << 16)) * RowsPerStrip, 0);
    std::vector<std::uint8_t> strip(compressBound(uLong(zeros.size())));
    uLongf stripBytes = uLongf(strip.size());
    if (compress2(strip.data(), &stripBytes, zeros.data(), uLong(zeros.size()), 9) != Z_OK)
        throw std::runtime_error("deflate failed");
    strip.resize(stripBytes);

    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    std::vector<Entry> entries;
    // Tags 256 and 257 are the TIFF width and length. All widths go before all heights, so the
    // tags stay in the ascending order a TIFF directory uses.
    for (const auto& [w, h] : sizes)
        entries.push_back({256, 4, 1, w});
    for (const auto& [w, h] : sizes)
        entries.push_back({257, 4, 1, h});
    // The directory holds a 2-byte count, 12 bytes per entry and a 4-byte next-directory offset,
    // and it follows the 8-byte header. The 7 counts the fixed entries pushed below, which must
    // carry offsets known in advance. For {{100, 100}} the directory takes 2 + 12 * 9 + 4 = 114
    // bytes, which puts the offsets at 122, the counts at 150 and the strip at 178.
    const std::uint32_t directoryBytes = 2 + 12 * (std::uint32_t(entries.size()) + 7) + 4;
    const std::uint32_t offsetsAt = 8 + directoryBytes;
    const std::uint32_t countsAt = offsetsAt + 4 * strips;
    const std::uint32_t stripAt = countsAt + 4 * strips;
    entries.push_back({258, 3, 1, 8});               // bits per sample
    entries.push_back({259, 3, 1, 8});               // deflate
    entries.push_back({262, 3, 1, 1});               // black is zero
    entries.push_back({273, 4, strips, offsetsAt});  // strip offsets
    entries.push_back({277, 3, 1, 1});               // samples per pixel
    entries.push_back({278, 4, 1, RowsPerStrip});
    entries.push_back({279, 4, strips, countsAt});  // strip byte counts

    std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
    putLe32(out, 8);
    putLe16(out, std::uint32_t(entries.size()));
    for (const Entry& e : entries) {
        putLe16(out, e.tag);
        putLe16(out, e.type);
        putLe32(out, e.count);
        // A single SHORT fills the first two bytes of the 4-byte value field, padded with zeros; a
        // LONG, or the offset of an array, fills all four.
        if (e.type == 3 && e.count == 1) {
            putLe16(out, e.value);
            putLe16(out, 0);
        } else {
            putLe32(out, e.value);
        }
    }
    // A zero offset means there is no further directory.
    putLe32(out, 0);
    for (std::uint32_t i = 0; i < strips; ++i)
        putLe32(out, stripAt);
    for (std::uint32_t i = 0; i < strips; ++i)
        putLe32(out, std::uint32_t(strip.size()));
    out.insert(out.end(), strip.begin(), strip.end());
    return out;
}

// Keeps the first size × keep bytes, rounded down; 0.6 of 1000 bytes keeps 600.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, double keep) {
    bytes.resize(std::size_t(double(bytes.size()) * keep));
    return bytes;
}

// Takes x before y, the reverse of cv::Mat::at.
cv::Vec4b at(const cv::Mat& m, int x, int y) {
    return m.at<cv::Vec4b>(y, x);
}

void expectNear(cv::Vec4b actual, cv::Vec4b expected, int tolerance, const std::string& where) {
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(int(actual[c]), int(expected[c]), tolerance) << where << " channel " << c;
}

struct FormatCase {
    const char* ext;
    std::vector<int> params;
    PictureHeader::Format format;
    // The per-channel difference allowed after lossy encoding.
    int tolerance;
};

class DecodesFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(DecodesFormat, ToTopDownBgraWithOpaqueAlpha) {
    const FormatCase& c = GetParam();
    TempDir folder;
    const auto path = folder.file(std::string("quadrants") + c.ext);
    const auto bytes = encode(c.ext, quadrants(64, 48), c.params);
    writeBytes(path, bytes);

    const PictureHeader header = PictureHeader::parse(bytes.data(), bytes.size());
    EXPECT_EQ(header.format, c.format);
    EXPECT_EQ(header.width, 64);
    EXPECT_EQ(header.height, 48);
    EXPECT_TRUE(header.complete);

    const cv::Mat image = PictureReader::readBgra(path.string());
    ASSERT_EQ(image.cols, 64);
    ASSERT_EQ(image.rows, 48);
    ASSERT_EQ(image.type(), CV_8UC4);
    // y = 10 is near the top and y = 38 near the bottom, so matching colours show that rows come
    // back top down.
    expectNear(at(image, 10, 10), {0, 0, 255, 255}, c.tolerance, "top left");
    expectNear(at(image, 54, 10), {0, 255, 0, 255}, c.tolerance, "top right");
    expectNear(at(image, 10, 38), {255, 0, 0, 255}, c.tolerance, "bottom left");
    expectNear(at(image, 54, 38), {255, 255, 255, 255}, c.tolerance, "bottom right");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodesFormat,
    testing::Values(
        FormatCase{".png", {}, PictureHeader::Format::Png, 0},
        FormatCase{".bmp", {}, PictureHeader::Format::Bmp, 0},
        FormatCase{".tiff", {}, PictureHeader::Format::Tiff, 0},
        FormatCase{".webp", {cv::IMWRITE_WEBP_QUALITY, 101}, PictureHeader::Format::WebP, 0},
        FormatCase{".jpg", {cv::IMWRITE_JPEG_QUALITY, 95}, PictureHeader::Format::Jpeg, 8}),
    [](const auto& info) { return std::string(info.param.ext + 1); });

TEST(PictureReader, KeepsAlphaGrayAndDeepPixels) {
    TempDir folder;
    cv::Mat withAlpha(10, 12, CV_8UC4, cv::Scalar(10, 20, 30, 77));
    cv::imwrite(folder.file("alpha.png").string(), withAlpha);
    cv::Mat gray(10, 12, CV_8UC1, cv::Scalar(100));
    cv::imwrite(folder.file("gray.png").string(), gray);
    cv::Mat deep(10, 12, CV_16UC3, cv::Scalar(0x8000, 0xFFFF, 0x0100));
    cv::imwrite(folder.file("deep.png").string(), deep);

    expectNear(at(PictureReader::readBgra(folder.file("alpha.png").string()), 3, 3),
               {10, 20, 30, 77}, 0, "alpha");
    // Grey is copied into B, G and R and gains opaque alpha. The PNG's alpha of 77 must pass
    // through unchanged.
    expectNear(at(PictureReader::readBgra(folder.file("gray.png").string()), 3, 3),
               {100, 100, 100, 255}, 0, "gray");
    // A 16-bit channel keeps its high byte: 0x8000 gives 128, 0xFFFF gives 255 and 0x0100 gives 1.
    expectNear(at(PictureReader::readBgra(folder.file("deep.png").string()), 3, 3),
               {128, 255, 1, 255}, 0, "16 bits");
}

struct BadFile {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

TEST(PictureReader, RefusesWhatIsNoCompletePictureWithinBounds) {
    const auto jpeg = encode(".jpg", quadrants(320, 240), {cv::IMWRITE_JPEG_QUALITY, 90});
    const auto png = encode(".png", quadrants(320, 240));
    const auto webp = encode(".webp", quadrants(320, 240));
    const std::string text = "this is a list of holiday pictures, not a picture\n";
    // readBgra must return empty for every case. In the last two, 0xFFFFFFFF squared is about
    // 1.8e19, and 0xFFFFFFFF × 0x80000001 = 2^63 + 2^31 − 1, just past the largest signed 64-bit
    // value, 2^63 − 1.
    const std::vector<BadFile> cases = {
        {"empty.png", {}},
        {"text.jpg", {text.begin(), text.end()}},
        {"truncated.jpg", cut(jpeg, 0.6)},
        {"no-end-marker.jpg", cut(jpeg, double(jpeg.size() - 2) / double(jpeg.size()))},
        {"truncated.png", cut(png, 0.7)},
        {"truncated.webp", cut(webp, 0.8)},
        // Small files claiming more pixels than the bound (40000 x 40000, 65000 x 65000).
        {"huge.png", pngClaiming(40000, 40000)},
        {"huge.jpg", jpegClaiming(65000, 65000)},
        {"zero-width.png", pngClaiming(0, 10)},
        // Claims whose product does not fit in 64 signed bits.
        {"overflowing.png", pngClaiming(0xFFFFFFFF, 0xFFFFFFFF)},
        {"overflowing.tiff", tiffNaming({{0xFFFFFFFF, 0x80000001}})},
    };
    TempDir folder;
    for (const BadFile& bad : cases) {
        writeBytes(folder.file(bad.name), bad.bytes);
        EXPECT_TRUE(PictureReader::readBgra(folder.file(bad.name).string()).empty()) << bad.name;
    }
    // A missing path and the folder's own path, file(""), must both give an empty picture.
    EXPECT_TRUE(PictureReader::readBgra(folder.file("missing.png").string()).empty());
    EXPECT_TRUE(PictureReader::readBgra(folder.file("").string()).empty()) << "a folder";
    // A FIFO would block a plain open until a writer comes; it must be refused at once.
    const auto fifo = folder.file("fifo.png");
    // 0600 gives the owner read and write; a return of 0 means the FIFO node now exists.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(PictureReader::readBgra(fifo.string()).empty());
}

TEST(PictureHeader, ReadsTheClaimedSizeAndTheEndOfJpegAndPng) {
    // parse reports the claimed 40000 x 30000 as it stands, without the reader's pixel bound, and
    // counts the file as complete because it is whole.
    const auto png = pngClaiming(40000, 30000);
    PictureHeader header = PictureHeader::parse(png.data(), png.size());
    EXPECT_EQ(header.format, PictureHeader::Format::Png);
    EXPECT_EQ(header.width, 40000);
    EXPECT_EQ(header.height, 30000);
    EXPECT_TRUE(header.complete);

    const auto jpeg = encode(".jpg", quadrants(33, 17));
    header = PictureHeader::parse(jpeg.data(), jpeg.size());
    EXPECT_EQ(header.width, 33);
    EXPECT_EQ(header.height, 17);
    EXPECT_TRUE(header.complete);
    const auto progressive = encode(".jpg", quadrants(200, 100), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    EXPECT_TRUE(PictureHeader::parse(progressive.data(), progressive.size()).complete);
    for (const double keep : {0.1, 0.5, 0.9}) {
        const auto part = cut(jpeg, keep);
        // Each cut, at 10, 50 or 90 per cent, must read as incomplete for both formats, whatever
        // marker or chunk it happens to end in.
        EXPECT_FALSE(PictureHeader::parse(part.data(), part.size()).complete) << keep;
        const auto partPng = cut(encode(".png", quadrants(33, 17)), keep);
        EXPECT_FALSE(PictureHeader::parse(partPng.data(), partPng.size()).complete) << keep;
    }
    // A GIF signature followed by a 1 x 1 screen size; parse knows no GIF, so the format is
    // Unknown.
    const std::uint8_t notAPicture[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
    EXPECT_EQ(PictureHeader::parse(notAPicture, sizeof notAPicture).format,
              PictureHeader::Format::Unknown);
}

// 20000 x 20000 grey pixels (400 MB decoded, 14 KB on disk) named first, a harmless 100 x 100
// named second: refused from the header, without the decoder's memory.
TEST(PictureReader, RefusesATiffThatNamesItsSizeTwiceWithinTheBudget) {
    TempDir folder;
    const auto path = folder.file("bomb.tiff");
    const auto bomb = tiffNaming({{20000, 20000}, {100, 100}});
    // The file stays under 64 KB because each of its 20000 / 16 = 1250 strips points at the same
    // compressed strip. The offset and count arrays take 2 × 4 × 1250 = 10000 bytes.
    ASSERT_LT(bomb.size(), 64u * 1024);
    writeBytes(path, bomb);
    // The same file naming only its real size decodes: the file itself is sound.
    const auto small = folder.file("small.tiff");
    writeBytes(small, tiffNaming({{100, 100}}));
    ASSERT_EQ(PictureReader::readBgra(small.string()).size(), cv::Size(100, 100));

    const auto run =
        peakmemory::ofChild([&] { return PictureReader::readBgra(path.string()).empty(); });
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(run->workResult);
    // The limit is the size of one BGRA picture at the pixel bound; refusing the file must take
    // less.
    EXPECT_LT(run->growthBytes, PictureReader::MaxPixels * 4) << "bytes taken to refuse the file";
    // parse must treat a directory that names its size twice as no known format.
    EXPECT_EQ(PictureHeader::parse(bomb.data(), bomb.size()).format,
              PictureHeader::Format::Unknown);
}

}  // namespace
