#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <opencv2/core/mat.hpp>

#include "MaskRefiner.h"

class SegmentationModel;

// Runs the segmentation network on a thread of its own. The pump offers every camera picture;
// the worker takes one only while it is idle, so it infers at most at the pump's rate, drops
// pictures when it is late and never queues. Each finished mask waits for the pump, which takes
// the newest without ever waiting for the network.
class SegmentationWorker {
public:
    explicit SegmentationWorker(std::unique_ptr<SegmentationModel> model);
    ~SegmentationWorker();
    SegmentationWorker(const SegmentationWorker&) = delete;
    SegmentationWorker& operator=(const SegmentationWorker&) = delete;

    // Pump thread: |canvas| (8-bit BGRA, bottom-up) numbered |frame|. Copied when the worker is
    // idle; true then.
    bool offer(const cv::Mat& canvas, std::uint64_t frame);
    // Pump thread: swaps the newest finished mask into |mask| (8-bit, canvas size, bottom-up)
    // and gives the number of the picture it was made from; false when none is new.
    bool takeMask(cv::Mat& mask, std::uint64_t& frame);

    struct Stats {
        std::uint64_t inferences = 0;
        double inferenceMs = 0;  // summed
        double refineMs = 0;     // summed
    };
    Stats stats() const;

private:
    void run();

    std::unique_ptr<SegmentationModel> model_;
    MaskRefiner refiner_;
    bool failed_ = false;  // worker thread only

    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool busy_ = false;  // a picture is waiting or being segmented
    cv::Mat input_;      // the offered picture
    std::uint64_t inputFrame_ = 0;
    cv::Mat ready_;  // the newest finished mask
    std::uint64_t readyFrame_ = 0;
    bool readyIsNew_ = false;
    Stats stats_;

    std::thread thread_;
};
