/*
 * Guards and runs the libjpeg-turbo decoder. countScans walks the JPEG markers to bound the work.
 * decodeBgra checks the size and the scan budget, picks a scaling factor, allocates the output,
 * decodes into it and converts CMYK afterwards. Each refusal goes through refuse, which fills the
 * optional reason and returns false.
 */
#include "JpegDecoder.h"

#include <cstring>
#include <exception>
#include <memory>

#include <turbojpeg.h>

namespace {

// Lets unique_ptr destroy the decompressor handle on every return path.
struct DecompressorCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Decompressor = std::unique_ptr<void, DecompressorCloser>;

bool refuse(std::string* whyNot, std::string reason) {
    if (whyNot)
        *whyNot = std::move(reason);
    return false;
}

// Adobe writes CMYK inverted, which is what decoders hand back: full ink is 0.
void cmykToBgra(const cv::Mat& cmyk, cv::Mat& bgra) {
    for (int y = 0; y < cmyk.rows; ++y) {
        const std::uint8_t* in = cmyk.ptr<std::uint8_t>(y);
        std::uint8_t* out = bgra.ptr<std::uint8_t>(y);
        for (int x = 0; x < cmyk.cols; ++x, in += 4, out += 4) {
            // All four inputs are read before any output is written, so the conversion can run in
            // place; e.g. c = 255 and k = 128 give red 128.
            const unsigned c = in[0], m = in[1], yellow = in[2], k = in[3];
            out[0] = std::uint8_t(yellow * k / 255);
            out[1] = std::uint8_t(m * k / 255);
            out[2] = std::uint8_t(c * k / 255);
            out[3] = 255;
        }
    }
}

}  // namespace

int JpegDecoder::countScans(const std::uint8_t* data, std::size_t size, int limit) {
    // A file that does not start with the start-of-image marker has no scans.
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return 0;
    int scans = 0;
    std::size_t at = 2;
    // Each step needs the marker and its two length bytes within the data.
    while (at + 4 <= size && scans < limit) {
        if (data[at] != 0xFF)
            return scans;
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9)
            break;
        // TEM and restart markers carry no length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const std::size_t length = std::size_t(data[at + 2]) << 8 | data[at + 3];
        // A length under 2 would not move past the marker.
        if (length < 2)
            return scans;
        at += 2 + length;
        if (marker != 0xDA)
            continue;
        ++scans;
        // Entropy-coded data runs to the next marker other than a stuffed zero or a restart.
        while (at < size) {
            const auto* ff =
                static_cast<const std::uint8_t*>(std::memchr(data + at, 0xFF, size - at));
            if (!ff || ff + 1 >= data + size) {
                at = size;
                break;
            }
            const std::uint8_t next = ff[1];
            at = std::size_t(ff - data);
            if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) {
                // A second 0xFF may begin a marker, so only one byte is skipped for it.
                at += next == 0xFF ? 1 : 2;
                continue;
            }
            break;
        }
    }
    return scans;
}

cv::Mat JpegDecoder::decodeBgra(const std::uint8_t* data, std::size_t size, cv::Size atLeast,
                                std::string* whyNot) {
    // Sizes beyond 0x7FFFFFFF are refused before the cast to unsigned long.
    if (!data || size == 0 || size > 0x7FFFFFFFu) {
        refuse(whyNot, "no JPEG data");
        return {};
    }
    Decompressor tj(tjInitDecompress());
    if (!tj) {
        refuse(whyNot, "the JPEG decoder cannot start");
        return {};
    }
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj.get(), data, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colourspace) != 0) {
        refuse(whyNot, std::string("no readable JPEG header: ") + tjGetErrorStr2(tj.get()));
        return {};
    }
    // Counting stops at MaxScans + 1, so the walk over the scans is bounded.
    const int scans = countScans(data, size);
    if (scans > MaxScans) {
        refuse(whyNot, "more than " + std::to_string(MaxScans) + " scans");
        return {};
    }
    // E.g. 4000 x 3000 is 12,000,000 pixels: 44 scans pass, while 45 exceed 536,870,912.
    if (std::int64_t(scans) * width * height > MaxScanPixels) {
        refuse(whyNot, std::to_string(scans) + " scans of " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels are too much work");
        return {};
    }

    // The factors come largest first; the last one that still covers |atLeast| wins.
    int scaledWidth = width, scaledHeight = height;
    // E.g. 4000 x 3000 with atLeast 1920 x 1080: one half gives 2000 x 1500 and wins, while one
    // quarter gives 1000 x 750 and falls short.
    if (atLeast.width > 0 && atLeast.height > 0) {
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        for (int i = 0; factors && i < count; ++i) {
            const tjscalingfactor f = factors[i];
            // Factors above one would enlarge the picture.
            if (f.num > f.denom)
                continue;
            const int w = TJSCALED(width, f), h = TJSCALED(height, f);
            if (w >= atLeast.width && h >= atLeast.height &&
                w * std::int64_t(h) < scaledWidth * std::int64_t(scaledHeight)) {
                scaledWidth = w;
                scaledHeight = h;
            }
        }
    }

    // The library also decodes YCCK to CMYK, and both then pass through cmykToBgra.
    const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    cv::Mat decoded;
    try {
        // An allocation failure throws here, not during decoding.
        decoded.create(scaledHeight, scaledWidth, CV_8UC4);
    } catch (const std::exception&) {
        refuse(whyNot, "no memory for the picture");
        return {};
    }
    // The scan limit of the decoder itself stays as a second guard. Warnings (stray bytes before
    // a marker, as many cameras write) leave a complete picture.
    if (tjDecompress2(tj.get(), data, static_cast<unsigned long>(size), decoded.data, scaledWidth,
                      int(decoded.step[0]), scaledHeight, cmyk ? TJPF_CMYK : TJPF_BGRA,
                      TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(tj.get()) != TJERR_WARNING) {
        refuse(whyNot, std::string("cannot decode: ") + tjGetErrorStr2(tj.get()));
        return {};
    }
    // Rewrites the four CMYK bytes of each pixel in place.
    if (cmyk)
        cmykToBgra(decoded, decoded);
    return decoded;
}
