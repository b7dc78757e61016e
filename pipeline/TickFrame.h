#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Canvas.h"

// One tick's finished picture, both forms the pump makes, as the pump shares it: while anyone
// holds it, it is never written again (the pump paints the next tick into another one).
struct TickPicture {
    std::uint8_t canvas32[Canvas::Bytes];
    std::uint8_t canvas24[Canvas::Bytes24];
};

// One tick's finished picture in every layout an output may want. The pump makes the canvas and
// its 24-bit form; every other layout is converted on first request and kept for the rest of the
// tick, so that outputs wanting the same layout share one conversion. Lives on the pump's thread
// and is valid only during the outputs' calls of one tick.
class TickFrame {
public:
    // Layouts for readers outside TernBox: top-down, BT.601 limited range where YUV.
    enum class Layout { I420, Nv12, Yuy2, Bgrx, Count };

    TickFrame();
    TickFrame(const TickFrame&) = delete;
    TickFrame& operator=(const TickFrame&) = delete;

    // Starts a tick: the canvas (bottom-up, 4 bytes a pixel) and its 24-bit form. Layouts
    // converted for an earlier tick are forgotten.
    void reset(const std::uint8_t* canvas32, const std::uint8_t* canvas24);
    // Starts a tick whose picture outputs may keep beyond it, without copying (shared()).
    void reset(std::shared_ptr<const TickPicture> picture);

    const std::uint8_t* canvas32() const { return canvas32_; }
    const std::uint8_t* canvas24() const { return canvas24_; }
    // The tick's picture to keep past the tick; null when the tick's forms are not shared, in
    // which case an output copies what it keeps.
    const std::shared_ptr<const TickPicture>& shared() const { return shared_; }

    // The picture in |layout|, converted at the first request of this tick.
    const std::uint8_t* layout(Layout layout);
    static std::size_t bytesOf(Layout layout);
    static int strideOf(Layout layout);

    // Conversions made since construction: what sharing saves is visible to benchmarks.
    std::uint64_t conversions() const { return conversions_; }

private:
    static constexpr std::size_t LayoutCount = std::size_t(Layout::Count);

    const std::uint8_t* canvas32_ = nullptr;
    const std::uint8_t* canvas24_ = nullptr;
    std::shared_ptr<const TickPicture> shared_;
    std::array<std::vector<std::uint8_t>, LayoutCount> buffers_;
    std::array<bool, LayoutCount> made_{};
    std::uint64_t conversions_ = 0;
};
