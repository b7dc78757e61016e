#pragma once

#include <cstddef>
#include <cstdint>

// What the first bytes of a picture file say about it, read before anything is decoded so that
// a file claiming a huge size is refused instead of exhausting memory, and a truncated JPEG or
// PNG (which a decoder would partly show or complain about) is recognised.
class PictureHeader {
public:
    enum class Format { Unknown, Png, Jpeg, Bmp, Tiff, WebP };

    Format format = Format::Unknown;
    std::int64_t width = 0;
    std::int64_t height = 0;
    // False when the data ends before the format's end marker (checked for JPEG, PNG, WebP).
    bool complete = false;

    static PictureHeader parse(const std::uint8_t* data, std::size_t size);

private:
    void parsePng(const std::uint8_t* data, std::size_t size);
    void parseJpeg(const std::uint8_t* data, std::size_t size);
    void parseBmp(const std::uint8_t* data, std::size_t size);
    void parseTiff(const std::uint8_t* data, std::size_t size);
    void parseWebP(const std::uint8_t* data, std::size_t size);
};
