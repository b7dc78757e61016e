/*
 * Passes every picture's bytes and length to a TextEffect32 built at the effect's size, ignoring
 * the width and height arguments.
 */
#include "TextMixerEffect.h"

#include "overlayengine/TextEffect32.h"

TextMixerEffect::TextMixerEffect()
    : VideoEffect(1000), text_(std::make_unique<TextEffect32>(width(), height())) {}

TextMixerEffect::~TextMixerEffect() = default;

void TextMixerEffect::apply(std::uint8_t* data, int bytes, int, int) {
    text_->process(reinterpret_cast<char*>(data), bytes);
}
