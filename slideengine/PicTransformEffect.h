#pragma once

#include <opencv2/core/mat.hpp>

class PicSource32;

// One transition from the picture on screen (outgoing) to the next (incoming), stepped once per
// tick into the frame. All images share the frame size, 8-bit BGRA, rows bottom-up; rectangles
// are in storage coordinates (y counts rows from the first row in memory).
class PicTransformEffect {
public:
    PicTransformEffect();
    virtual ~PicTransformEffect();

    PicTransformEffect(const PicTransformEffect&) = delete;
    PicTransformEffect& operator=(const PicTransformEffect&) = delete;

    // Starts the effect over ceil(duration / frameRate) steps.
    virtual void Begin(PicSource32* outgoing, PicSource32* incoming, int frameRate, int duration);
    virtual void OnBegin() {}
    // Draws one frame at progress x (0 < x < 1): |first| recedes, |second| arrives.
    virtual void Draw(const cv::Mat& first, const cv::Mat& second, cv::Mat& frame, float x) = 0;

    // Draws the next frame; false when the effect has ended (or a picture is missing), in which
    // case the frame is left alone.
    bool Step(cv::Mat& frame);

    PicSource32* incoming() const { return incoming_; }
    PicSource32* outgoing() const { return outgoing_; }
    int stepCount() const { return stepCount_; }
    int frameCounter() const { return frameCounter_; }
    bool reversed() const { return reversed_; }
    void setReversed(bool reversed) { reversed_ = reversed; }

protected:
    // Copies rectangle |from| of |src| onto rectangle |to| of |dst| (same size); empty
    // rectangles, which frames under 34 pixels produce, copy nothing.
    static void copyRect(const cv::Mat& src, const cv::Rect& from, cv::Mat& dst,
                         const cv::Rect& to);
    static void copyRect(const cv::Mat& src, cv::Mat& dst, const cv::Rect& rect) {
        copyRect(src, rect, dst, rect);
    }
    // Resizes the whole of |src| bilinearly into rectangle |to| of |dst|.
    static void resizeInto(const cv::Mat& src, cv::Mat& dst, const cv::Rect& to);

    PicSource32* incoming_ = nullptr;
    PicSource32* outgoing_ = nullptr;
    int frameRate_ = 30;
    int duration_ = 1000;
    int frameCounter_ = 0;
    int stepCount_ = 0;
    bool reversed_;
};
