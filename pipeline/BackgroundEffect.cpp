/*
 * Blurs or replaces the background of canvas pictures using masks from a segmentation worker. The
 * loaded model is held until a mode other than Off is set; starting the worker moves the model
 * into it. apply offers every InferenceInterval-th frame to the worker, takes its newest mask and
 * blends the picture with a blurred copy or the replacement. One mutex guards all members, so
 * settings calls and apply never overlap.
 */
#include "BackgroundEffect.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "background/SegmentationModel.h"
#include "background/SegmentationWorker.h"

// The environment variable wins when set and non-empty; otherwise the models folder beside the
// executable, or under the current directory when /proc/self/exe cannot be read.
std::string BackgroundEffect::defaultModelPath() {
    if (const char* chosen = std::getenv("TERNBOX_SEGMENTATION_MODEL"); chosen && *chosen)
        return chosen;
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::filesystem::path folder =
        length > 0 ? std::filesystem::path(std::string(exe, std::size_t(length))).parent_path()
                   : std::filesystem::path(".");
    return (folder / "models" / "selfie_segmentation_landscape.onnx").string();
}

BackgroundEffect::BackgroundEffect() : VideoEffect(OrderKey) {}

BackgroundEffect::~BackgroundEffect() = default;

// The old worker goes first, with the model it holds; the old mask came from that network and is
// dropped too.
void BackgroundEffect::setModel(std::unique_ptr<SegmentationModel> model) {
    std::lock_guard lock(lock_);
    worker_.reset();
    model_ = std::move(model);
    mask_.release();
    if (mode_ != Mode::Off)
        startWorker();
}

bool BackgroundEffect::hasModel() const {
    std::lock_guard lock(lock_);
    // Starting the worker empties model_, so either pointer means a network is present.
    return model_ || worker_;
}

void BackgroundEffect::startWorker() {
    if (!worker_ && model_)
        worker_ = std::make_unique<SegmentationWorker>(std::move(model_));
}

bool BackgroundEffect::setMode(Mode mode) {
    std::lock_guard lock(lock_);
    const bool usable = (model_ || worker_) && (mode != Mode::Replace || !replacement_.empty());
    if (mode == Mode::Off || !usable) {
        mode_ = Mode::Off;
        // The worker (and its thread) stays for the next time; it sleeps while nothing is offered.
        mask_.release();
        // Only a request for Off reports true here; a refused Blur or Replace leaves the effect
        // off.
        return mode == Mode::Off;
    }
    mode_ = mode;
    startWorker();
    return true;
}

BackgroundEffect::Mode BackgroundEffect::mode() const {
    std::lock_guard lock(lock_);
    return mode_;
}

void BackgroundEffect::setStrength(int strength) {
    std::lock_guard lock(lock_);
    strength_ = std::clamp(strength, 0, 100);
}

int BackgroundEffect::strength() const {
    std::lock_guard lock(lock_);
    return strength_;
}

bool BackgroundEffect::setReplacement(const cv::Mat& picture) {
    if (picture.empty() || picture.type() != CV_8UC4)
        return false;
    cv::Mat fitted =
        BackgroundCompositor::fitBottomUp(picture, cv::Size(Canvas::Width, Canvas::Height));
    std::lock_guard lock(lock_);
    replacement_ = std::move(fitted);
    return true;
}

bool BackgroundEffect::hasReplacement() const {
    std::lock_guard lock(lock_);
    return !replacement_.empty();
}

void BackgroundEffect::apply(std::uint8_t* data, int bytes, int, int) {
    std::lock_guard lock(lock_);
    if (mode_ == Mode::Off || !worker_ || data == nullptr || !Canvas::holdsPicture(bytes))
        return;
    cv::Mat frame(Canvas::Height, Canvas::Width, CV_8UC4, data, Canvas::Stride);
    ++frame_;
    // A busy worker refuses the picture; the next frame is offered again.
    if (frame_ - offeredFrame_ >= InferenceInterval && worker_->offer(frame, frame_))
        offeredFrame_ = frame_;
    std::uint64_t made = 0;
    if (worker_->takeMask(mask_, made))
        maskFrame_ = made;
    if (mask_.empty())
        return;  // the first mask is on its way; until then the picture passes unchanged

    const auto start = std::chrono::steady_clock::now();
    if (mode_ == Mode::Blur)
        compositor_.blur(frame, strength_, background_);
    BackgroundCompositor::blend(frame, mode_ == Mode::Blur ? background_ : replacement_, mask_);
    stats_.compositeMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Mask age in frames: a mask made from frame 7 and blended on frame 9 has age 2.
    const std::uint64_t age = frame_ - maskFrame_;
    ++stats_.blends;
    stats_.maskAgeSum += age;
    stats_.maskAgeMax = std::max(stats_.maskAgeMax, age);
}

cv::Mat BackgroundEffect::lastMask() const {
    std::lock_guard lock(lock_);
    return mask_.clone();
}

BackgroundEffect::Stats BackgroundEffect::stats() const {
    std::lock_guard lock(lock_);
    Stats stats = stats_;
    // Without a worker the inference figures stay zero.
    if (worker_) {
        const SegmentationWorker::Stats work = worker_->stats();
        stats.inferences = work.inferences;
        stats.inferenceMs = work.inferenceMs;
        stats.refineMs = work.refineMs;
    }
    return stats;
}
