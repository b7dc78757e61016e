#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "VideoSource.h"

// A source that shows one fixed picture: the placeholder. The picture is decoded once from an
// encoded image file (PNG, JPEG, ...) held in memory, scaled to the source's size without
// keeping the aspect and stored bottom-up. A picture that cannot be decoded leaves the frame
// not ready.
class ImageVideoSource : public VideoSource {
public:
    ImageVideoSource(const std::uint8_t* encoded, std::size_t bytes);

    int start() override;
    void stop() override;
    bool isRunning() override;

private:
    std::atomic<bool> running_{false};
};
