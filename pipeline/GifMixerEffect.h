#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "VideoEffect.h"

class PicEffect32;

// An animated GIF pendant over every picture. The file is loaded on the first frame, on the
// pump's thread.
class GifMixerEffect : public VideoEffect {
public:
    explicit GifMixerEffect(const wchar_t* path);
    ~GifMixerEffect() override;

    void setMethod(int method);
    void setSpeed(float speed);
    const std::wstring& path() const { return path_; }

    void apply(std::uint8_t* data, int bytes, int width, int height) override;

private:
    // The overlay is made on the pump's thread while the view may set method and speed.
    std::mutex lock_;
    std::unique_ptr<PicEffect32> overlay_;
    std::wstring path_;
    int method_ = 1;
    float speed_ = 1.0f;
};
