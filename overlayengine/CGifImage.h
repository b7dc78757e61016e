#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

// A decoded GIF (or still picture): every frame composed onto the logical screen by the disposal
// methods, as top-down blue-green-red-alpha pictures, with per-frame delays in milliseconds.
// A file that cannot be opened or decoded completely has no frames.
//
// Memory is bounded before anything is decoded: a first pass over the file counts its frames
// without decompressing them, and a file whose composed frames (plus what the owner keeps for
// each) would pass MaxDecodedBytes is refused whole.
class CGifImage {
public:
    static constexpr std::int64_t MaxDecodedBytes = std::int64_t(256) << 20;

    // |bytesKeptPerFrame|: what the owner will keep for every frame besides the composed one.
    explicit CGifImage(const wchar_t* path, std::size_t bytesKeptPerFrame = 0);
    // A file in memory; |budgetBytes| may be set below MaxDecodedBytes.
    CGifImage(const std::uint8_t* data, std::size_t size, std::size_t bytesKeptPerFrame = 0,
              std::int64_t budgetBytes = MaxDecodedBytes);
    virtual ~CGifImage();
    CGifImage(const CGifImage&) = delete;
    CGifImage& operator=(const CGifImage&) = delete;

    int frameCount() const { return int(composed_.size()); }
    const std::vector<int>& delays() const { return delays_; }
    bool hasTransparentEntry() const { return hasTransparentEntry_; }
    // The transparent palette entry made opaque (0xAARRGGBB); 0xFF000000 when there is none.
    std::uint32_t transparentColour() const { return transparentColour_; }

protected:
    // Composed frame |index| at the picture's own size, rows top-down.
    const cv::Mat& composedFrame(int index) const { return composed_[size_t(index)]; }

private:
    void load(const std::uint8_t* data, std::size_t size, const char* name);
    bool loadGif(const std::uint8_t* data, std::size_t size, const char* name);
    void loadStill(const std::uint8_t* data, std::size_t size, const char* name);

    std::size_t bytesKeptPerFrame_;
    std::int64_t budgetBytes_ = MaxDecodedBytes;
    std::vector<cv::Mat> composed_;
    std::vector<int> delays_;
    bool hasTransparentEntry_ = false;
    std::uint32_t transparentColour_ = 0xFF000000;
};
