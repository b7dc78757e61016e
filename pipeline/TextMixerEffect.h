#pragma once

#include <memory>

#include "VideoEffect.h"

class TextEffect32;

// A caption over every picture; the caption view sets it up through textEffect().
class TextMixerEffect : public VideoEffect {
public:
    TextMixerEffect();
    ~TextMixerEffect() override;

    TextEffect32* textEffect() { return text_.get(); }

    void apply(std::uint8_t* data, int bytes, int width, int height) override;

private:
    std::unique_ptr<TextEffect32> text_;
};
