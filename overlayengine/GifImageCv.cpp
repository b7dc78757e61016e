#include "GifImageCv.h"

#include <algorithm>
#include <cstring>

#include <opencv2/imgproc.hpp>

GifImageCv::GifImageCv(const wchar_t* path, int width, int height)
    : CGifImage(path, std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 4)
    , targetWidth_(width)
    , targetHeight_(height) {}

GifImageCv::~GifImageCv() = default;

const cv::Mat* GifImageCv::frame(int index, cv::Rect* covered) {
    if (index < 0 || index >= frameCount() || targetWidth_ <= 0 || targetHeight_ <= 0)
        return nullptr;
    auto found = frames_.find(index);
    if (found == frames_.end())
        found = frames_.emplace(index, prepare(index)).first;
    if (covered)
        *covered = found->second.covered;
    return &found->second.image;
}

GifImageCv::Prepared GifImageCv::prepare(int index) {
    cv::Mat image = composedFrame(index).clone();
    // Pixels of the key colour are not drawn: the transparent entry's colour made opaque, or
    // opaque black when the palette has no transparent entry.
    const std::uint32_t key = transparentColour();
    for (int y = 0; y < image.rows; ++y) {
        auto* row = image.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x) {
            std::uint8_t* p = row + x * 4;
            const std::uint32_t argb = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                       std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
            if (argb == key)
                std::memset(p, 0, 4);
        }
    }
    cv::Mat sized;
    if (image.cols == targetWidth_ && image.rows == targetHeight_)
        sized = image;
    else
        cv::resize(image, sized, cv::Size(targetWidth_, targetHeight_), 0, 0, cv::INTER_LINEAR);
    Prepared prepared;
    cv::flip(sized, prepared.image, 0);
    // Pendants mostly leave the picture clear: found once here, drawing skips the clear part.
    // The bytes of a row side by side, so that a pixel counts when any of its bytes is set.
    const cv::Rect bytes = cv::boundingRect(prepared.image.reshape(1, prepared.image.rows));
    if (!bytes.empty()) {
        const int left = bytes.x / 4, right = (bytes.x + bytes.width + 3) / 4;
        prepared.covered = cv::Rect(left, bytes.y, right - left, bytes.height);
    }
    return prepared;
}
