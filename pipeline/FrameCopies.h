#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// How often a whole picture's bytes are copied or converted on their way from a source's
// producer to the outputs, counted process-wide where it happens (one relaxed increment a
// picture), so that benchmarks can show the copies a frame takes to each output.
namespace FrameCopies {

enum class Step {
    CameraDelivery,  // the capture's conversion of a camera picture to the canvas layout
    SourceFrame,     // a producer's picture copied into its source's frame
    Canvas,          // a source's frame copied into the tick's canvas
    Canvas24,        // the canvas converted to 24 bits (in the same pass as the copy or not)
    Layout,          // the canvas converted to a layout outputs share (I420, NV12, YUY2, BGRx)
    Preview,         // the preview's own copy of a picture
    ChannelQueue,    // the virtual camera's copy of a picture for its publishing thread
    ChannelWrite,    // a picture written into the virtual camera's shared memory
    Count,
};
inline constexpr std::size_t StepCount = std::size_t(Step::Count);
using Counts = std::array<std::uint64_t, StepCount>;

void add(Step step);
Counts counts();
const char* nameOf(Step step);

}  // namespace FrameCopies
