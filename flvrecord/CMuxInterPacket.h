#pragma once

#include <cstdint>

// One encoded frame on its way into the file.
struct CMuxInterPacket {
    // Presentation time on the recorder's clock, 100-ns units.
    std::int64_t time = 0;
    // Video: the time of the following frame; 0 for audio.
    std::int64_t nextTime = 0;
    // Video: an Annex-B access unit; audio: one raw AAC frame. Borrowed.
    const std::uint8_t* data = nullptr;
    int size = 0;
    // Video only: an IDR or I picture.
    bool keyframe = false;
};
