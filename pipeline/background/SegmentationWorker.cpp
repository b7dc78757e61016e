/*
 * Hands pictures and masks between the pump and a worker thread under lock_. offer copies the
 * canvas into input_ and sets busy_; run waits for busy_, shrinks the picture to the network's
 * size, drops the fourth byte, flips it upright and infers; it then flips the probability back and
 * refines it at canvas size, clears busy_ and swaps the mask into ready_ for takeMask. Timings add
 * up in stats_ for each finished mask. The destructor sets stop_ and joins the thread.
 */
#include "SegmentationWorker.h"

#include <chrono>

#include <opencv2/imgproc.hpp>

#include "DebugOutput.h"
#include "SegmentationModel.h"

// thread_ is the last member declared, so run starts only after model_, refiner_ and the lock
// exist.
SegmentationWorker::SegmentationWorker(std::unique_ptr<SegmentationModel> model)
    : model_(std::move(model)), thread_([this] { run(); }) {}

// stop_ is set under the lock so that the waiting thread cannot miss the wake. It is checked
// before busy_, so a pending picture is abandoned.
SegmentationWorker::~SegmentationWorker() {
    {
        std::lock_guard lock(lock_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

bool SegmentationWorker::offer(const cv::Mat& canvas, std::uint64_t frame) {
    {
        std::lock_guard lock(lock_);
        // busy_ stays set from the copy until run finishes, so a picture offered during inference
        // is dropped.
        if (busy_)
            return false;
        canvas.copyTo(input_);
        inputFrame_ = frame;
        busy_ = true;
    }
    wake_.notify_one();
    return true;
}

bool SegmentationWorker::takeMask(cv::Mat& mask, std::uint64_t& frame) {
    std::lock_guard lock(lock_);
    // The flag is cleared on taking, so no mask is given twice; a mask that is not taken is
    // replaced by the next one.
    if (!readyIsNew_)
        return false;
    // A swap of headers: the pump's old mask becomes the worker's next buffer.
    cv::swap(mask, ready_);
    frame = readyFrame_;
    readyIsNew_ = false;
    return true;
}

SegmentationWorker::Stats SegmentationWorker::stats() const {
    std::lock_guard lock(lock_);
    return stats_;
}

void SegmentationWorker::run() {
    using Clock = std::chrono::steady_clock;
    cv::Mat picture;
    cv::Mat small;
    cv::Mat upright;
    cv::Mat probability;
    cv::Mat mask;
    for (;;) {
        std::uint64_t frame = 0;
        {
            std::unique_lock lock(lock_);
            wake_.wait(lock, [this] { return stop_ || busy_; });
            if (stop_)
                return;
            // The pump does not touch the input while busy_ is set.
            cv::swap(picture, input_);
            frame = inputFrame_;
        }
        const auto start = Clock::now();
        // The network wants an upright picture; the canvas is bottom-up.
        cv::resize(picture, small,
                   cv::Size(SegmentationModel::InputWidth, SegmentationModel::InputHeight), 0, 0,
                   cv::INTER_AREA);
        cv::cvtColor(small, upright, cv::COLOR_BGRA2BGR);
        cv::flip(upright, upright, 0);
        bool made = true;
        try {
            model_->infer(upright, probability);
        } catch (const cv::Exception& e) {
            // The network was checked when it was loaded; a failure now is reported once.
            if (!failed_)
                debugOutput("SegmentationWorker->run: the network failed: %s", e.what());
            failed_ = true;
            made = false;
        }
        const auto inferred = Clock::now();
        // The guide is the picture itself, bottom-up BGRA at canvas size, matching the flipped
        // probability.
        if (made) {
            cv::flip(probability, probability, 0);
            refiner_.refine(probability, picture, mask);
        }
        const auto refined = Clock::now();
        {
            std::lock_guard lock(lock_);
            // Cleared even on failure so the pump can offer again; a failed picture leaves ready_
            // and the stats untouched.
            busy_ = false;
            if (!made)
                continue;
            // The old ready_ buffer becomes the worker's next mask buffer.
            cv::swap(mask, ready_);
            readyFrame_ = frame;
            readyIsNew_ = true;
            ++stats_.inferences;
            stats_.inferenceMs +=
                std::chrono::duration<double, std::milli>(inferred - start).count();
            stats_.refineMs +=
                std::chrono::duration<double, std::milli>(refined - inferred).count();
        }
    }
}
