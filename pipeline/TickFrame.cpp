/*
 * Holds one tick's picture and converts it lazily into each layout an output asks for, keeping one
 * buffer per layout until the next reset.
 */
#include "TickFrame.h"

#include "FrameConvert.h"
#include "FrameCopies.h"

TickFrame::TickFrame() = default;

void TickFrame::reset(const std::uint8_t* canvas32, const std::uint8_t* canvas24) {
    canvas32_ = canvas32;
    canvas24_ = canvas24;
    shared_.reset();
    // Buffers keep their memory across ticks; clearing the flags is what makes the next request
    // convert afresh.
    made_.fill(false);
}

void TickFrame::reset(std::shared_ptr<const TickPicture> picture) {
    // A null picture leaves no canvas, so every layout request then returns null.
    canvas32_ = picture ? picture->canvas32 : nullptr;
    canvas24_ = picture ? picture->canvas24 : nullptr;
    shared_ = std::move(picture);
    made_.fill(false);
}

std::size_t TickFrame::bytesOf(Layout layout) {
    switch (layout) {
        case Layout::I420:
        case Layout::Nv12:
            // One luma byte per pixel plus half that again for chroma, in two planes for I420 or
            // one interleaved plane for NV12.
            return std::size_t(Canvas::Pixels) * 3 / 2;
        case Layout::Yuy2:
            return std::size_t(Canvas::Pixels) * 2;
        case Layout::Bgrx:
            return std::size_t(Canvas::Bytes);
        case Layout::Count:
            break;
    }
    return 0;
}

int TickFrame::strideOf(Layout layout) {
    switch (layout) {
        case Layout::I420:
        case Layout::Nv12:
            return Canvas::Width;
        case Layout::Yuy2:
            return Canvas::Width * 2;
        case Layout::Bgrx:
            return Canvas::Stride;
        case Layout::Count:
            break;
    }
    return 0;
}

const std::uint8_t* TickFrame::layout(Layout layout) {
    const std::size_t index = std::size_t(layout);
    // Before any picture is set, requests return null rather than converting.
    if (index >= LayoutCount || canvas32_ == nullptr)
        return nullptr;
    std::vector<std::uint8_t>& buffer = buffers_[index];
    // A repeat request in the same tick returns the first conversion and is not counted again.
    if (made_[index])
        return buffer.data();
    buffer.resize(bytesOf(layout));
    switch (layout) {
        case Layout::I420:
            convertBgraToI420(canvas32_, Canvas::Width, Canvas::Height, buffer.data());
            break;
        case Layout::Nv12:
            convertBgraToNv12(canvas32_, Canvas::Width, Canvas::Height, buffer.data());
            break;
        case Layout::Yuy2:
            convertBgraToYuy2(canvas32_, Canvas::Width, Canvas::Height, buffer.data());
            break;
        case Layout::Bgrx:
            // The canvas is bottom-up; this layout is the same pixels with the row order reversed.
            flipBgraRows(canvas32_, Canvas::Width, Canvas::Height, buffer.data());
            break;
        case Layout::Count:
            return nullptr;
    }
    made_[index] = true;
    ++conversions_;
    FrameCopies::add(FrameCopies::Step::Layout);
    return buffer.data();
}
