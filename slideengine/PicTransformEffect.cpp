/*
 * Holds the shared state of a transition. Begin stores the two pictures and the step count. Step
 * then advances a counter, turns it into progress and hands both prepared images to the subclass's
 * Draw, swapping them when reversed.
 */
#include "PicTransformEffect.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "PicSource32.h"

PicTransformEffect::PicTransformEffect() : reversed_(std::rand() % 2 != 0) {}

PicTransformEffect::~PicTransformEffect() = default;

void PicTransformEffect::Begin(PicSource32* outgoing, PicSource32* incoming, int frameRate,
                               int duration) {
    outgoing_ = outgoing;
    incoming_ = incoming;
    frameRate_ = frameRate;
    duration_ = duration;
    frameCounter_ = 0;
    // E.g. duration 1000 and frameRate 33 give ceil(30.3) = 31 steps, which draw 30 frames at x =
    // 1/31 to 30/31.
    stepCount_ = int(std::ceil(double(duration) / double(frameRate)));
    OnBegin();
}

bool PicTransformEffect::Step(cv::Mat& frame) {
    if (!incoming_ || !outgoing_ || !incoming_->isPrepared() || !outgoing_->isPrepared())
        return false;
    ++frameCounter_;
    if (frameCounter_ >= stepCount_)
        return false;
    float x = float(frameCounter_) / float(stepCount_);
    const cv::Mat* first = &outgoing_->preparedImage();
    const cv::Mat* second = &incoming_->preparedImage();
    // Pictures prepared for another frame size end the effect.
    if (first->size() != frame.size() || second->size() != frame.size())
        return false;
    // A reversed effect plays the same drawing backwards: progress falls and the two pictures
    // trade roles.
    if (reversed_) {
        x = 1.0f - x;
        std::swap(first, second);
    }
    Draw(*first, *second, frame, x);
    return true;
}

void PicTransformEffect::copyRect(const cv::Mat& src, const cv::Rect& from, cv::Mat& dst,
                                  const cv::Rect& to) {
    // Only |from| is checked; callers pass a |to| of the same size.
    if (from.width <= 0 || from.height <= 0)
        return;
    cv::Mat target = dst(to);
    src(from).copyTo(target);
}

void PicTransformEffect::resizeInto(const cv::Mat& src, cv::Mat& dst, const cv::Rect& to) {
    if (to.width <= 0 || to.height <= 0)
        return;
    cv::Mat target = dst(to);
    cv::resize(src, target, to.size(), 0, 0, cv::INTER_LINEAR);
}
