#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <opencv2/core.hpp>

#include "EffectMixer.h"
#include "overlayengine/TextEffect32.h"

// Renders a caption once into a picture with straight alpha, then on every frame blends it, with
// an optional coloured band behind it, into a horizontal band of the frame, still or scrolling.
class TextMixer : public EffectMixer {
public:
    // Larger sizes are drawn at this one; far above it the font engine's size overflows.
    static constexpr int MaxPoint = 1000;

    TextMixer(int width, int height);
    ~TextMixer() override;

    void process(char* frame, int size) override;
    void nextFrame(int index, int* next, int* delay) override;
    void draw(char* frame, int size, int index) override;

    void setTextParam(const TextParamInfo* info);
    void setTextScroll(const TextScrollInfo* info);
    // Takes a rendered caption (rows top-down, blue-green-red-alpha) as the new text picture.
    void setTextPicture(const cv::Mat& topDown);

    // Renders |text| bold at |point| points in |family| (sans-serif when unknown), wrapped at
    // 1280 pixels, as a top-down picture with straight alpha; empty when it measures to nothing.
    static cv::Mat renderText(const std::string& text, const std::string& family, int point,
                              std::uint32_t colour);

    // The columns of a caption |textWidth| wide that a band |bandWidth| wide shows at scroll
    // position |position|: |width| columns from |textX| of the text, drawn from |bandX| of the
    // band; nothing when |width| is not positive. Direction 0 enters at the left edge and moves
    // right, 1 enters at the right edge and moves left, any other stands still, centred or cut
    // at the right edge (a still caption wider than the frame is scaled down to fit before it
    // gets here).
    struct ScrollWindow {
        int width = 0;
        int bandX = 0;
        int textX = 0;
        bool operator==(const ScrollWindow&) const = default;
    };
    static ScrollWindow scrollWindow(int direction, int position, int textWidth, int bandWidth);
    // The scroll position of the frame after one at |position|: a scrolling caption moves a
    // tenth of |speed| (at least one column) and starts again once it has left the band.
    static int nextScrollPosition(int direction, int speed, int position, int textWidth,
                                  int bandWidth);

    cv::Rect bandRect() const;
    int textWidth() const;
    int textHeight() const;

private:
    void updateBandRect();
    // Makes the picture drawn from the caption: the caption itself, or, for a still caption wider
    // than the frame, the caption scaled down to the frame's width so that all of it shows.
    void fitCaption();

    std::uint32_t textColour_ = 0xFF000000;
    const wchar_t* textPointer_ = nullptr;
    int fontSize_ = 20;
    const wchar_t* fontPointer_ = nullptr;
    TextScrollInfo scroll_;
    std::wstring text_;
    std::wstring fontName_;
    int frameWidth_;
    int frameHeight_;
    int frameStride_;
    int textWidth_ = 0;
    int textHeight_ = 0;
    cv::Mat textPicture_;   // the caption as set, bottom-up
    cv::Mat shownPicture_;  // what is drawn: the caption or its fitted copy
    cv::Mat bandPicture_;
    cv::Rect bandRect_;
    cv::Scalar background_{0, 0, 0, 0};
    mutable std::mutex lock_;
};
