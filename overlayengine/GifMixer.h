#pragma once

#include <atomic>
#include <memory>

#include "EffectMixer.h"
#include "GifImageCv.h"

// Shows the frames of a GIF over the video, each for its delay divided by the speed factor.
class GifMixer : public EffectMixer {
public:
    GifMixer(const wchar_t* path, int width, int height);
    ~GifMixer() override;

    void nextFrame(int index, int* next, int* delay) override;
    void draw(char* frame, int size, int index) override;

    void setMethod(int method) { method_ = method; }
    void setSpeed(float speed) { speed_ = speed; }
    GifImageCv& frames() { return *frames_; }

private:
    std::unique_ptr<GifImageCv> frames_;
    int stride_;
    // Set from another thread while frames are drawn; one word each.
    std::atomic<int> method_ = 1;
    std::atomic<float> speed_ = 1.0f;
};
