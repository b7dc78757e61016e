#pragma once

#include "CFlashWnd.h"
#include "EffectMixer.h"

// The flash overlay: the movie drawn by its host into a straight-alpha picture on the movie's
// own timer, blended over each video frame as it is processed.
class FlashMixer : public EffectMixer {
public:
    FlashMixer(const wchar_t* movie, int width, int height);
    ~FlashMixer() override;

    // The movie keeps its own time; the video frame clock is not used.
    void process(char* frame, int size) override;
    void nextFrame(int index, int* next, int* delay) override;
    void draw(char* frame, int size, int index) override;

    bool isReady() const { return host_.IsReady(); }

private:
    CFlashWnd host_;
};
