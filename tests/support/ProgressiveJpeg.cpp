/*
 * Draws a gradient picture, compresses it with libjpeg-turbo into a progressive JPEG, then copies
 * the file without its two-byte end-of-image marker, appends the last scan |extraScans| more times
 * and closes the copy with a fresh 0xFF 0xD9 marker.
 */
#include "ProgressiveJpeg.h"

#include <algorithm>
#include <stdexcept>

#include <turbojpeg.h>

std::vector<std::uint8_t> progressiveJpeg(int width, int height, int extraScans) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            // Each channel spans 0 to 255 across the picture, and max(1, …) avoids a division by
            // zero when a side is 1 pixel; for width 3, x = 0, 1, 2 gives 0, 127, 255.
            p[0] = std::uint8_t(x * 255 / std::max(1, width - 1));
            p[1] = std::uint8_t(y * 255 / std::max(1, height - 1));
            p[2] = std::uint8_t((x ^ y) & 0xFF);
        }
    }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(tj, pixels.data(), width, 0, height, TJPF_RGB, &out, &size,
                                   TJSAMP_420, 90, TJFLAG_PROGRESSIVE);
    std::vector<std::uint8_t> jpeg;
    if (!failed)
        jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    // The backward search below starts two bytes before the end, so a result this short cannot be
    // spliced.
    if (failed || jpeg.size() < 4)
        throw std::runtime_error("the JPEG encoder failed");

    // Stuffing keeps 0xFF 0xDA out of the entropy-coded data: the last one starts the last scan.
    std::size_t lastScan = jpeg.size() - 2;
    while (lastScan > 0 && !(jpeg[lastScan] == 0xFF && jpeg[lastScan + 1] == 0xDA))
        --lastScan;
    // The repeated scan runs from its own marker up to, but not including, the final end-of-image
    // marker.
    const std::vector<std::uint8_t> scan(jpeg.begin() + std::ptrdiff_t(lastScan), jpeg.end() - 2);
    std::vector<std::uint8_t> bomb(jpeg.begin(), jpeg.end() - 2);
    bomb.reserve(bomb.size() + scan.size() * std::size_t(extraScans) + 2);
    for (int i = 0; i < extraScans; ++i)
        bomb.insert(bomb.end(), scan.begin(), scan.end());
    bomb.push_back(0xFF);
    bomb.push_back(0xD9);
    return bomb;
}
