#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "VideoEffect.h"

class PicEffect32;

// An animated GIF pendant over every picture. The file is loaded on a thread of its own, begun
// at the first frame: frames pass unchanged until it is ready, so the pump never waits for a
// large or slow file.
class GifMixerEffect : public VideoEffect {
public:
    explicit GifMixerEffect(const wchar_t* path);
    // Waits for a load still under way.
    ~GifMixerEffect() override;

    void setMethod(int method);
    void setSpeed(float speed);
    const std::wstring& path() const { return path_; }
    // True once the file has been loaded (or found unusable) and taken over by apply().
    bool isLoaded();

    void apply(std::uint8_t* data, int bytes, int width, int height) override;

private:
    // The overlay is taken over on the pump's thread while the view may set method and speed.
    std::mutex lock_;
    std::future<std::unique_ptr<PicEffect32>> loading_;
    std::unique_ptr<PicEffect32> overlay_;
    bool loaded_ = false;
    std::wstring path_;
    int method_ = 1;
    float speed_ = 1.0f;
};
