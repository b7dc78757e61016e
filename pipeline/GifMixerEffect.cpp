#include "GifMixerEffect.h"

#include "overlayengine/PicEffect32.h"

GifMixerEffect::GifMixerEffect(const wchar_t* path) : VideoEffect(10), path_(path ? path : L"") {}

GifMixerEffect::~GifMixerEffect() = default;

void GifMixerEffect::setMethod(int method) {
    std::lock_guard lock(lock_);
    method_ = method;
    if (overlay_) {
        overlay_->setMethod(method_);
        overlay_->setSpeed(speed_);
    }
}

void GifMixerEffect::setSpeed(float speed) {
    std::lock_guard lock(lock_);
    speed_ = speed;
    if (overlay_) {
        overlay_->setMethod(method_);
        overlay_->setSpeed(speed_);
    }
}

void GifMixerEffect::apply(std::uint8_t* data, int bytes, int width, int height) {
    std::lock_guard lock(lock_);
    if (!overlay_) {
        overlay_ = std::make_unique<PicEffect32>(path_.c_str(), width, height);
        overlay_->setMethod(method_);
        overlay_->setSpeed(speed_);
    }
    overlay_->process(reinterpret_cast<char*>(data), bytes);
}
