/*
 * Turns a movie's bitmap tags into premultiplied 32-bit pixels, with alpha in the top byte
 * followed by red, green and blue. Lossless tags are inflated with zlib into a colour table and
 * padded rows. JPEG-family data is joined with the shared tables and stripped of end/start marker
 * pairs. Its size is then read from the header and charged to the shared pixel budget. It is
 * decoded by the image library (PNG) or by JpegDecoder (JPEG), and an inflated alpha plane can
 * replace the decoded alpha.
 */
#include "SwfBitmapReader.h"

#include <zlib.h>

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "JpegDecoder.h"

namespace {

constexpr int MaxSide = 8192;

std::uint32_t premultiplied(unsigned a, unsigned r, unsigned g, unsigned b) {
    // Rounded division: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100.
    const auto mul = [a](unsigned c) { return (c * a + 127) / 255; };
    return a << 24 | mul(r) << 16 | mul(g) << 8 | mul(b);
}

// Pixels stored premultiplied by the file, kept valid for the compositor (no colour above alpha).
std::uint32_t alreadyPremultiplied(unsigned a, unsigned r, unsigned g, unsigned b) {
    // Clamping keeps every colour at or below alpha; a file giving red 200 with alpha 100 stores
    // 100.
    return a << 24 | std::min(r, a) << 16 | std::min(g, a) << 8 | std::min(b, a);
}

unsigned be16(const std::uint8_t* p) {
    return unsigned(p[0]) << 8 | p[1];
}

bool isPng(const std::vector<std::uint8_t>& data) {
    // Only the first four signature bytes are compared, although eight must be present.
    return data.size() >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' &&
           data[3] == 'G';
}

// Width and height from a JPEG's frame header or a PNG's header; false for any other data.
bool pictureSize(const std::vector<std::uint8_t>& data, int* width, int* height) {
    const std::size_t n = data.size();
    // Twenty-four bytes cover the signature and the IHDR length and type, followed by the
    // big-endian width at 16 and height at 20. A zero size passes here and is refused later by
    // charge.
    if (n >= 24 && isPng(data)) {
        const auto be32 = [&](std::size_t at) {
            return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 |
                   std::uint32_t(data[at + 2]) << 8 | data[at + 3];
        };
        const std::uint32_t w = be32(16), h = be32(20);
        if (w > MaxSide || h > MaxSide)
            return false;
        *width = int(w);
        *height = int(h);
        return true;
    }
    // Anything else would reach other decoders of the image library, some of which go through
    // temporary files: only JPEG and PNG pictures are taken.
    if (n < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    // Scanning starts after the start-of-image marker at offset 0.
    std::size_t at = 2;
    while (at + 4 <= n) {
        // Bytes outside a marker are stepped over one at a time, and repeated 0xFF fill bytes are
        // skipped below.
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // These markers carry no length field, so only their two bytes are skipped.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) ||
            marker == 0x00 || marker == 0xD9) {
            at += 2;
            continue;
        }
        const unsigned length = be16(&data[at + 2]);
        // C0 to CF are start-of-frame markers except C4, C8 and CC. After the two-byte length
        // comes one precision byte, then the height at +5 and the width at +7.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > n)
                return false;
            *height = int(be16(&data[at + 5]));
            *width = int(be16(&data[at + 7]));
            return true;
        }
        // The length counts its own two bytes, so a value below 2 could not advance. For length 16
        // at offset 2, the next marker is looked for at 20.
        if (length < 2)
            return false;
        at += 2 + length;
    }
    return false;
}

// Some writers put an end-of-image and start-of-image pair before the real data, and tables and
// picture of DefineBits meet the same way: dropping every such pair gives one plain stream.
std::vector<std::uint8_t> cleanJpeg(std::vector<std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    out.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Each four-byte FF D9 FF D8 run is dropped whole. i jumps to its last byte, and the loop
        // increment passes it.
        if (i + 3 < data.size() && data[i] == 0xFF && data[i + 1] == 0xD9 && data[i + 2] == 0xFF &&
            data[i + 3] == 0xD8) {
            i += 3;
            continue;
        }
        out.push_back(data[i]);
    }
    return out;
}

}  // namespace

bool swfInflate(const std::uint8_t* data, std::size_t size, std::size_t expected,
                std::vector<std::uint8_t>* out) {
    // The output is pre-sized with zeros, and avail_out bounds inflate to that span.
    out->assign(expected, 0);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(data);
    // avail_in is a 32-bit uInt, so larger input is clipped to 0xFFFFFFFF bytes.
    z.avail_in = uInt(std::min<std::size_t>(size, 0xFFFFFFFFu));
    z.next_out = out->data();
    z.avail_out = uInt(expected);
    int rc = Z_OK;
    // Stops when the buffer is full or inflate returns anything but Z_OK: stream end, buffer error
    // or data error.
    while (z.avail_out > 0 && rc == Z_OK)
        rc = inflate(&z, Z_NO_FLUSH);
    // True only when every expected byte was produced; data beyond expected is left unread.
    const bool whole = z.avail_out == 0 && (rc == Z_OK || rc == Z_STREAM_END);
    inflateEnd(&z);
    return whole;
}

void SwfBitmapReader::charge(int width, int height) {
    // Each side must be 1 to 8192. It throws before deducting, so a refused bitmap leaves the
    // budget as it was. For example, 100 x 50 takes 5000.
    if (width <= 0 || height <= 0 || width > MaxSide || height > MaxSide)
        throw SwfError("bitmap size out of bounds");
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (pixels > *budget_)
        throw SwfError("bitmaps exceed the pixel budget");
    *budget_ -= pixels;
}

SwfBitmap SwfBitmapReader::lossless(SwfBits& bits, int code) {
    // Tag 36 carries alpha; any other code is read without alpha.
    const bool alpha = code == 36;
    const int format = bits.u8();
    SwfBitmap bm;
    bm.width = bits.u16();
    bm.height = bits.u16();
    // Charged before inflating, so an oversized bitmap is refused before its pixels are allocated.
    charge(bm.width, bm.height);
    const std::size_t w = std::size_t(bm.width), h = std::size_t(bm.height);
    int colours = 0;
    std::size_t rowBytes = 0;
    // In format 3 the stored colour count is one less than the real count. Rows are padded to four
    // bytes: width 5 takes 8 bytes in format 3 and 12 in format 4.
    if (format == 3) {
        colours = bits.u8() + 1;
        rowBytes = (w + 3) & ~std::size_t(3);
    } else if (format == 4 && !alpha) {
        rowBytes = (w * 2 + 3) & ~std::size_t(3);
    } else if (format == 5) {
        rowBytes = w * 4;
    } else {
        throw SwfError("unknown lossless bitmap format " + std::to_string(format));
    }
    const std::size_t entry = alpha ? 4 : 3;
    const std::size_t tableBytes = std::size_t(colours) * entry;
    std::vector<std::uint8_t> raw;
    // The inflated stream holds the table followed by the rows. For example, 256 RGB colours and
    // rows of 8 bytes over 10 lines expect 768 + 80 bytes.
    if (!swfInflate(bits.here(), bits.remaining(), tableBytes + rowBytes * h, &raw))
        throw SwfError("damaged lossless bitmap data");
    bm.pixels.resize(w * h);
    const std::uint8_t* table = raw.data();
    const std::uint8_t* rows = raw.data() + tableBytes;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = rows + y * rowBytes;
        std::uint32_t* out = bm.pixels.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            if (format == 3) {
                const int index = row[x];
                // An index beyond the table becomes fully transparent instead of reading past the
                // table.
                if (index >= colours) {
                    out[x] = 0;
                    continue;
                }
                const std::uint8_t* c = table + std::size_t(index) * entry;
                // Table entries with alpha are r, g, b, a. Format-5 pixels are a, r, g, b with
                // alpha, and otherwise the first byte is ignored.
                out[x] = alpha ? alreadyPremultiplied(c[3], c[0], c[1], c[2])
                               : premultiplied(255, c[0], c[1], c[2]);
            } else if (format == 4) {
                const unsigned v = be16(row + x * 2);
                // Widens 5 bits to 8 by repeating the top bits: 31 gives 255, 16 gives 132.
                const auto expand = [](unsigned c5) { return (c5 << 3) | (c5 >> 2); };
                out[x] =
                    premultiplied(255, expand(v >> 10 & 31), expand(v >> 5 & 31), expand(v & 31));
            } else {
                const std::uint8_t* c = row + x * 4;
                out[x] = alpha ? alreadyPremultiplied(c[0], c[1], c[2], c[3])
                               : premultiplied(255, c[1], c[2], c[3]);
            }
        }
    }
    return bm;
}

SwfBitmap SwfBitmapReader::jpeg(SwfBits& bits, int code, const std::vector<std::uint8_t>& tables) {
    std::size_t imageBytes = bits.remaining();
    // Codes 35 and 90 give the picture's length first, and an alpha plane follows the picture. 90
    // adds a 16-bit field. Other codes take the rest of the tag as the picture.
    if (code == 35 || code == 90) {
        imageBytes = bits.u32();
        if (code == 90)
            bits.u16();  // deblocking strength
        if (imageBytes > bits.remaining())
            throw SwfError("picture data past the end of the tag");
    }
    std::vector<std::uint8_t> data(bits.here(), bits.here() + imageBytes);
    bits.skip(imageBytes);
    // The shared tables are put in front of the picture, and cleanJpeg then removes the end/start
    // pair where they meet.
    if (code == 6) {
        std::vector<std::uint8_t> joined = tables;
        joined.insert(joined.end(), data.begin(), data.end());
        data = std::move(joined);
    }
    // PNG data is left as it is, since the four-byte pattern can occur inside its compressed data.
    if (!isPng(data))
        data = cleanJpeg(std::move(data));
    SwfBitmap bm;
    // The size comes from the header before decoding, so charge can refuse an oversized picture
    // without decoding it.
    if (!pictureSize(data, &bm.width, &bm.height))
        throw SwfError("picture without a readable size");
    charge(bm.width, bm.height);
    // JPEG within the decoder's work bounds: a movie may carry a picture of endless scans.
    std::string whyNot;
    const cv::Mat decoded = isPng(data)
                                ? cv::imdecode(data, cv::IMREAD_UNCHANGED)
                                : JpegDecoder::decodeBgra(data.data(), data.size(), {}, &whyNot);
    // The decoded size and 8-bit depth must match the header, so the pixels match what was
    // charged.
    if (decoded.empty() || decoded.cols != bm.width || decoded.rows != bm.height ||
        decoded.depth() != CV_8U)
        throw SwfError("picture cannot be decoded" + (whyNot.empty() ? "" : ": " + whyNot));
    cv::Mat bgra;
    // Grey and BGR gain an alpha of 255 here.
    if (decoded.channels() == 1)
        cv::cvtColor(decoded, bgra, cv::COLOR_GRAY2BGRA);
    else if (decoded.channels() == 3)
        cv::cvtColor(decoded, bgra, cv::COLOR_BGR2BGRA);
    else if (decoded.channels() == 4)
        bgra = decoded;
    else
        throw SwfError("picture with an unknown channel layout");
    const std::size_t pixels = std::size_t(bm.width) * std::size_t(bm.height);
    std::vector<std::uint8_t> alpha;
    // The alpha plane, one byte per pixel, is read only when bytes follow the picture, and it
    // replaces the decoded alpha.
    if ((code == 35 || code == 90) && bits.remaining() > 0 &&
        !swfInflate(bits.here(), bits.remaining(), pixels, &alpha))
        throw SwfError("damaged alpha plane");
    bm.pixels.resize(pixels);
    for (int y = 0; y < bm.height; ++y) {
        const std::uint8_t* row = bgra.ptr<std::uint8_t>(y);
        for (int x = 0; x < bm.width; ++x) {
            const std::uint8_t* p = row + x * 4;
            const std::size_t i = std::size_t(y) * std::size_t(bm.width) + std::size_t(x);
            const unsigned a = alpha.empty() ? p[3] : alpha[i];
            // The BGRA bytes are reordered into red, green, blue.
            bm.pixels[i] = premultiplied(a, p[2], p[1], p[0]);
        }
    }
    return bm;
}
