#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

// Reads one picture file into a top-down image of blue, green, red, alpha bytes (alpha 255 where
// the file has none). Anything that is not a complete PNG, JPEG, BMP, TIFF or WebP file within
// the bounds below gives an empty image; the reason goes to the debug output, and to |whyNot|
// when the caller asks. JPEG data is decoded within JpegDecoder's work bounds. |atLeast|, when
// not empty, allows a smaller picture that still covers it where the format decodes reduced.
class PictureReader {
public:
    // Larger pictures are refused from their header, before any pixel memory is taken:
    // 64 Mi pixels are 256 MiB as BGRA, beside the decoder's own copy.
    static constexpr std::int64_t MaxPixels = std::int64_t(64) << 20;
    // Files are read whole into memory first.
    static constexpr std::size_t MaxFileBytes = std::size_t(256) << 20;

    static cv::Mat readBgra(const std::string& utf8Path, cv::Size atLeast = {},
                            std::string* whyNot = nullptr);
    // The same for a file already in memory; |name| only labels the diagnostics.
    static cv::Mat decodeBgra(const std::uint8_t* data, std::size_t size, const char* name,
                              cv::Size atLeast = {}, std::string* whyNot = nullptr);
    // Reads a regular file of 1 to MaxFileBytes bytes whole; a FIFO or device is refused at
    // once instead of blocking.
    static bool readFile(const std::string& utf8Path, std::vector<std::uint8_t>& bytes,
                         std::string* whyNot = nullptr);
};
