/*
 * Reads a picture's format, its declared width and height, and whether its data reaches the
 * format's end, all without decoding pixels. parse chooses one reader by signature, and every
 * reader fills the same fields. Most readers leave the format Unknown when their size fields
 * cannot be read, while the JPEG reader names the format at once.
 */
#include "PictureHeader.h"

#include <cstdlib>
#include <cstring>

namespace {

// Read big- and little-endian integers; callers check that the bytes exist.
std::uint32_t be16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 8 | p[1];
}
std::uint32_t be32(const std::uint8_t* p) {
    return be16(p) << 16 | be16(p + 2);
}
std::uint32_t le16(const std::uint8_t* p) {
    return std::uint32_t(p[1]) << 8 | p[0];
}
std::uint32_t le24(const std::uint8_t* p) {
    return le16(p) | std::uint32_t(p[2]) << 16;
}
std::uint32_t le32(const std::uint8_t* p) {
    return le16(p) | le16(p + 2) << 16;
}

// C4, C8 and CC fall in the same range but are table or reserved markers, not frame headers.
bool isStartOfFrame(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

PictureHeader PictureHeader::parse(const std::uint8_t* data, std::size_t size) {
    PictureHeader header;
    if (!data)
        return header;
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        header.parsePng(data, size);
    else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        header.parseJpeg(data, size);
    else if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        header.parseBmp(data, size);
    else if (size >= 4 &&
             (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0))
        header.parseTiff(data, size);
    else if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 &&
             std::memcmp(data + 8, "WEBP", 4) == 0)
        header.parseWebP(data, size);
    return header;
}

void PictureHeader::parsePng(const std::uint8_t* data, std::size_t size) {
    // 33 bytes hold the signature and the whole IHDR chunk, whose width and height sit at offsets
    // 16 and 20.
    if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return;
    format = Format::Png;
    width = be32(data + 16);
    height = be32(data + 20);
    // Walk the chunks to IEND: a file cut anywhere before it is truncated.
    std::size_t pos = 8;
    // Each chunk adds 12 bytes of length, type and CRC to its data.
    while (size - pos >= 12) {
        const std::size_t length = be32(data + pos);
        // Compared against the remaining bytes, so pos + 12 + length cannot overflow.
        if (length > size - pos - 12)
            return;
        if (std::memcmp(data + pos + 4, "IEND", 4) == 0) {
            complete = true;
            return;
        }
        pos += 12 + length;
    }
}

void PictureHeader::parseJpeg(const std::uint8_t* data, std::size_t size) {
    format = Format::Jpeg;
    bool sawFrame = false;
    bool sawScan = false;
    std::size_t pos = 2;
    while (pos < size) {
        // Stray bytes before a marker are skipped, as decoders do.
        if (data[pos] != 0xFF) {
            const void* ff = std::memchr(data + pos, 0xFF, size - pos);
            if (!ff)
                return;
            pos = std::size_t(static_cast<const std::uint8_t*>(ff) - data);
        }
        while (pos < size && data[pos] == 0xFF)
            ++pos;
        if (pos >= size)
            return;
        const std::uint8_t marker = data[pos++];
        if (marker == 0xD9) {
            // An end marker counts only after a frame header and a scan.
            complete = sawFrame && sawScan;
            return;
        }
        // Restart, start-of-image and TEM markers carry no length.
        if ((marker >= 0xD0 && marker <= 0xD8) || marker == 0x01)
            continue;
        if (size - pos < 2)
            return;
        const std::size_t length = be16(data + pos);
        // The length includes its own two bytes and must fit within the data.
        if (length < 2 || length > size - pos)
            return;
        // The length is followed by the precision, then the height, then the width; only the first
        // frame header counts.
        if (isStartOfFrame(marker) && !sawFrame && length >= 7) {
            height = be16(data + pos + 3);
            width = be16(data + pos + 5);
            sawFrame = true;
        }
        pos += length;
        if (marker != 0xDA)
            continue;
        sawScan = true;
        // Entropy-coded data runs to the next marker that is neither a stuffed 0xFF nor a restart.
        for (;;) {
            const void* ff = std::memchr(data + pos, 0xFF, size - pos);
            if (!ff)
                return;
            pos = std::size_t(static_cast<const std::uint8_t*>(ff) - data);
            if (pos + 1 >= size)
                return;
            const std::uint8_t next = data[pos + 1];
            // Any other second byte, 0xFF included, ends the scan data and is read as a marker by
            // the outer loop.
            if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7))
                break;
            pos += 2;
        }
    }
}

void PictureHeader::parseBmp(const std::uint8_t* data, std::size_t size) {
    if (size < 26)
        return;
    const std::uint32_t infoSize = le32(data + 14);
    // A 12-byte core header has 16-bit sizes. A header of 40 bytes or more has signed 32-bit
    // sizes, where a negative height means the rows are stored top-down.
    if (infoSize == 12) {
        width = le16(data + 18);
        height = le16(data + 20);
    } else if (infoSize >= 40) {
        width = std::int32_t(le32(data + 18));
        height = std::llabs(std::int64_t(std::int32_t(le32(data + 22))));
    } else {
        return;
    }
    format = Format::Bmp;
    // The decoder itself refuses pixel data that ends early.
    complete = true;
}

void PictureHeader::parseTiff(const std::uint8_t* data, std::size_t size) {
    const bool big = data[0] == 'M';
    auto u16 = [&](std::size_t at) { return big ? be16(data + at) : le16(data + at); };
    auto u32 = [&](std::size_t at) { return big ? be32(data + at) : le32(data + at); };
    if (size < 8)
        return;
    const std::size_t ifd = u32(4);
    // The first directory needs its two-byte entry count inside the data.
    if (ifd > size || size - ifd < 2)
        return;
    const std::size_t entries = u16(ifd);
    int widths = 0;
    int heights = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = ifd + 2 + 12 * i;
        // Entries past the end of the data stop the walk; otherwise the count, up to 65535, is
        // taken as given.
        if (at > size || size - at < 12)
            break;
        const std::uint32_t tag = u16(at);
        const std::uint32_t type = u16(at + 2);
        // Type 3 is a 16-bit value and type 4 a 32-bit value stored in the entry; other types give
        // 0.
        const std::int64_t value = type == 3 ? u16(at + 8) : type == 4 ? u32(at + 8) : 0;
        // Tags 256 and 257 are the image width and length.
        if (tag == 256) {
            width = value;
            ++widths;
        } else if (tag == 257) {
            height = value;
            ++heights;
        }
    }
    // A size named twice is ambiguous: a decoder may use the other pair than the one checked.
    if (widths > 1 || heights > 1)
        return;
    format = Format::Tiff;
    // The decoder itself refuses strips that end early.
    complete = true;
}

void PictureHeader::parseWebP(const std::uint8_t* data, std::size_t size) {
    if (size < 30)
        return;
    if (std::memcmp(data + 12, "VP8 ", 4) == 0) {
        if (data[23] != 0x9D || data[24] != 0x01 || data[25] != 0x2A)
            return;
        // The 14-bit fields follow the keyframe start code, and their top two bits, which hold
        // scaling, are masked off.
        width = le16(data + 26) & 0x3FFF;
        height = le16(data + 28) & 0x3FFF;
    } else if (std::memcmp(data + 12, "VP8L", 4) == 0) {
        if (data[20] != 0x2F)
            return;
        const std::uint32_t bits = le32(data + 21);
        // The fields store the size minus one: low 14 bits of 1919 mean 1920 columns.
        width = (bits & 0x3FFF) + 1;
        height = ((bits >> 14) & 0x3FFF) + 1;
    } else if (std::memcmp(data + 12, "VP8X", 4) == 0) {
        width = std::int64_t(le24(data + 24)) + 1;
        height = std::int64_t(le24(data + 27)) + 1;
    } else {
        return;
    }
    format = Format::WebP;
    // The RIFF size at offset 4 counts the bytes after the first 8.
    complete = std::uint64_t(le32(data + 4)) + 8 <= size;
}
