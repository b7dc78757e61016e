#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

class VideoEffect;

// An ordered, locked list of effects: no effect twice, sorted by ascending order key, equal keys
// in the order they were added. The pump has one; every camera source has its own.
class VideoEffectList {
public:
    void add(VideoEffect* effect);
    void remove(VideoEffect* effect);
    // Runs every effect over a canvas frame; camera-only effects run only for camera pictures.
    // Returns once no effect of the list runs any more, so a removed effect is never called again.
    void run(std::uint8_t* data, int bytes, int sourceType);

    std::vector<VideoEffect*> effects() const;
    bool isEmpty() const;

private:
    mutable std::mutex lock_;
    std::vector<VideoEffect*> effects_;
};
