#pragma once

#include <cstdint>

// One FLV tag as the recorder makes it, for a consumer beside the file (a live stream).
struct FlvTag {
    static constexpr int Audio = 8;
    static constexpr int Video = 9;

    int type = 0;
    // Milliseconds on the recorder's clock: the same for every consumer, whatever file is open.
    std::int64_t timeMs = 0;
    // The tag's data as an FLV file holds it: the codec bytes (5 for AVC, 2 for AAC), then the
    // payload. Borrowed for the call.
    const std::uint8_t* data = nullptr;
    int size = 0;
    // Video: an IDR or I picture.
    bool keyframe = false;
    // The AVC decoder record or the AudioSpecificConfig rather than a frame.
    bool sequenceHeader = false;
};

// Receives every tag the recorder writes, and its sequence headers whenever they are made or the
// sink is attached. Called from the recorder's threads (video on the caller's, audio on the
// recorder's worker), one call at a time: return quickly and copy what is kept.
class FlvTagSink {
public:
    virtual ~FlvTagSink() = default;
    virtual void onFlvTag(const FlvTag& tag) = 0;
};
