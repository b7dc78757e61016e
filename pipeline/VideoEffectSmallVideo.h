#pragma once

#include <cstdint>

#include "VideoEffect.h"

class VideoSource;

// Picture-in-picture: a third-size copy of a second source's picture, near the top right corner
// as displayed. The source is not owned and must outlive the effect.
class VideoEffectSmallVideo : public VideoEffect {
public:
    explicit VideoEffectSmallVideo(VideoSource* source);
    ~VideoEffectSmallVideo() override;

    struct Place {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // Where the small picture lands, in columns and memory rows (bottom-up).
    Place place() const { return place_; }

    void apply(std::uint8_t* data, int bytes, int width, int height) override;

private:
    VideoSource* source_;
    int sourceWidth_;
    int sourceHeight_;
    int stride_;
    int smallWidth_;
    int smallHeight_;
    Place place_;
};
