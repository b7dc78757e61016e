#include "VCamOutput.h"

#include "VCamChannel.h"

VCamOutput& VCamOutput::instance() {
    static VCamOutput output;
    return output;
}

VCamOutput::VCamOutput() : channel_(std::make_unique<VCamChannel>()) {
    if (channel_->open(width(), height()))
        publisher_ = std::thread(&VCamOutput::publish, this);
}

VCamOutput::~VCamOutput() {
    if (publisher_.joinable()) {
        {
            std::lock_guard lock(lock_);
            stopping_ = true;
        }
        wake_.notify_one();
        publisher_.join();
    }
}

void VCamOutput::onFrame24(const std::uint8_t* data, int bytes, int, int) {
    if (!publisher_.joinable() || !data || bytes <= 0)
        return;
    {
        std::lock_guard lock(lock_);
        pending_.assign(data, data + bytes);
        hasPending_ = true;
    }
    wake_.notify_one();
}

void VCamOutput::publish() {
    std::vector<std::uint8_t> frame;
    for (;;) {
        {
            std::unique_lock lock(lock_);
            wake_.wait(lock, [this] { return hasPending_ || stopping_; });
            if (stopping_)
                return;
            // Swapped, not copied: the buffers take turns and nothing is allocated per frame.
            frame.swap(pending_);
            hasPending_ = false;
        }
        channel_->write(frame.data(), int(frame.size()));
    }
}
