#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <opencv2/core/mat.hpp>

// Decodes JPEG pictures within a bounded amount of work. A progressive JPEG may repeat its scans
// without end, and every scan walks the whole picture again, so the scans are counted from the
// markers before anything is decoded: too many of them, or too many for the picture's size, and
// the picture is refused. Where a smaller picture does, the decoder scales while it decodes.
class JpegDecoder {
public:
    // Ordinary progressive pictures have about ten scans; decoders treat hundreds as an attack.
    static constexpr int MaxScans = 100;
    // Scans times pixels: a 16-megapixel picture may have 32 scans, a 50-megapixel one 10. A
    // scan of 16 megapixels takes some 20 ms on a desktop core.
    static constexpr std::int64_t MaxScanPixels = std::int64_t(1) << 29;

    // Start-of-scan markers in the data, walking the segments and the entropy-coded data
    // between them; stops counting past |limit|.
    static int countScans(const std::uint8_t* data, std::size_t size, int limit = MaxScans + 1);

    // BGRA pixels, top-down. |atLeast|, when not empty, lets the decoder scale the picture down
    // by the largest factor that keeps both sides at or above it. An empty image when the data
    // is refused or cannot be decoded; |whyNot| then says why.
    static cv::Mat decodeBgra(const std::uint8_t* data, std::size_t size, cv::Size atLeast,
                              std::string* whyNot);
};
