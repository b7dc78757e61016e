/*
 * Lays a GIF overlay over each frame once it has loaded on a background task that the first
 * apply() starts, passing frames unchanged until then. One mutex guards the future, the overlay
 * and the settings, and the settings are pushed into the overlay whenever either changes and again
 * when the overlay is taken over.
 */
#include "GifMixerEffect.h"

#include <chrono>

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

bool GifMixerEffect::isLoaded() {
    std::lock_guard lock(lock_);
    return loaded_;
}

void GifMixerEffect::apply(std::uint8_t* data, int bytes, int width, int height) {
    std::lock_guard lock(lock_);
    if (!loaded_) {
        if (!loading_.valid()) {
            loading_ = std::async(std::launch::async, [path = path_, width, height] {
                return std::make_unique<PicEffect32>(path.c_str(), width, height);
            });
        }
        // A zero wait only polls, so the pump's thread never blocks on the load; this frame simply
        // passes unchanged.
        if (loading_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        overlay_ = loading_.get();
        loaded_ = true;
        overlay_->setMethod(method_);
        overlay_->setSpeed(speed_);
    }
    overlay_->process(reinterpret_cast<char*>(data), bytes);
}
