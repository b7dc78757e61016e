/*
 * Keeps one process-wide atomic counter per Step: add() bumps one with a relaxed increment,
 * counts() reads them all back, and nameOf() gives each step a label for reports.
 */
#include "FrameCopies.h"

#include <atomic>

namespace FrameCopies {

namespace {

// A function-local static, zeroed on first use, so add() works from any thread without setup.
std::array<std::atomic<std::uint64_t>, StepCount>& counters() {
    static std::array<std::atomic<std::uint64_t>, StepCount> values{};
    return values;
}

}  // namespace

void add(Step step) {
    counters()[std::size_t(step)].fetch_add(1, std::memory_order_relaxed);
}

// Each counter is loaded on its own, so the counts are not taken at a single instant.
Counts counts() {
    Counts result{};
    for (std::size_t i = 0; i < StepCount; ++i)
        result[i] = counters()[i].load(std::memory_order_relaxed);
    return result;
}

const char* nameOf(Step step) {
    switch (step) {
        case Step::CameraDelivery:
            return "camera_delivery";
        case Step::SourceFrame:
            return "source_frame";
        case Step::Canvas:
            return "canvas";
        case Step::Canvas24:
            return "canvas24";
        case Step::Layout:
            return "layout";
        case Step::Preview:
            return "preview";
        case Step::ChannelQueue:
            return "channel_queue";
        case Step::ChannelWrite:
            return "channel_write";
        case Step::Count:
            break;
    }
    // Reached for Step::Count or any value outside the enum.
    return "?";
}

}  // namespace FrameCopies
