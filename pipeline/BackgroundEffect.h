#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <opencv2/core/mat.hpp>

#include "VideoEffect.h"
#include "background/BackgroundCompositor.h"

class SegmentationModel;
class SegmentationWorker;

// Blurs or replaces the background behind the person on camera pictures. A segmentation network
// on a worker thread of its own finds the person; the pump blends each picture with the newest
// mask and never waits for the network. Runs before the skin look, the pendant and the caption.
//
// Without a usable model the effect stays off whatever mode is asked for.
class BackgroundEffect : public VideoEffect {
public:
    enum class Mode { Off, Blur, Replace };
    static constexpr int OrderKey = -20;
    static constexpr int DefaultStrength = 60;
    // The network sees every second pump frame: half the CPU for a mask at most two frames old,
    // smoothed over time all the same.
    static constexpr std::uint64_t InferenceInterval = 2;

    // The converted network beside the program (models/), or TERNBOX_SEGMENTATION_MODEL.
    static std::string defaultModelPath();

    BackgroundEffect();
    ~BackgroundEffect() override;

    bool cameraOnly() const override { return true; }

    // Hands over a loaded network (see SegmentationModel::load, which may run on any thread).
    void setModel(std::unique_ptr<SegmentationModel> model);
    bool hasModel() const;

    // False when the mode cannot take effect: no model, or Replace without a picture.
    bool setMode(Mode mode);
    Mode mode() const;
    void setStrength(int strength);
    int strength() const;
    // |picture|: 8-bit BGRA, top-down, any size; fitted to the canvas. False for an empty one.
    bool setReplacement(const cv::Mat& picture);
    bool hasReplacement() const;

    void apply(std::uint8_t* data, int bytes, int width, int height) override;

    // The mask of the last blend (8-bit, canvas size, bottom-up, 255 = person); empty before.
    cv::Mat lastMask() const;
    struct Stats {
        std::uint64_t blends = 0;
        std::uint64_t maskAgeSum = 0;  // in pump frames, over the blends
        std::uint64_t maskAgeMax = 0;
        std::uint64_t inferences = 0;
        double inferenceMs = 0;
        double refineMs = 0;
        double compositeMs = 0;
    };
    Stats stats() const;

private:
    void startWorker();

    mutable std::mutex lock_;                   // guards everything below and the run of apply
    std::unique_ptr<SegmentationModel> model_;  // held while no worker runs
    std::unique_ptr<SegmentationWorker> worker_;
    Mode mode_ = Mode::Off;
    int strength_ = DefaultStrength;
    cv::Mat replacement_;  // canvas size, bottom-up
    BackgroundCompositor compositor_;
    cv::Mat mask_;
    cv::Mat background_;
    std::uint64_t frame_ = 0;
    std::uint64_t maskFrame_ = 0;
    std::uint64_t offeredFrame_ = 0;
    Stats stats_;
};
