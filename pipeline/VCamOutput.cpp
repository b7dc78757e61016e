/*
 * Publishes pictures to the virtual-camera channel from its own thread, keeping only the newest.
 * onFrame hands over the tick's shared picture, onFrame24 copies a 24-bit frame, and publish
 * writes whichever came last.
 */
#include "VCamOutput.h"

#include "FrameCopies.h"
#include "VCamChannel.h"

VCamOutput& VCamOutput::instance() {
    static VCamOutput output;
    return output;
}

VCamOutput::VCamOutput() : channel_(std::make_unique<VCamChannel>()) {
    // Without an open channel no thread starts, and every frame is ignored.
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

void VCamOutput::onFrame(TickFrame& frame) {
    if (!frame.shared()) {
        VideoOutput::onFrame(frame);
        return;
    }
    if (!publisher_.joinable())
        return;
    {
        std::lock_guard lock(lock_);
        // Holding the reference keeps the picture out of the pool until it is published; a newer
        // frame releases an unpublished one.
        pendingShared_ = frame.shared();
        hasPending_ = true;
    }
    wake_.notify_one();
}

void VCamOutput::onFrame24(const std::uint8_t* data, int bytes, int, int) {
    if (!publisher_.joinable() || !data || bytes <= 0)
        return;
    {
        std::lock_guard lock(lock_);
        // Dropping any shared picture makes this copy the newest frame.
        pendingShared_.reset();
        pending_.assign(data, data + bytes);
        FrameCopies::add(FrameCopies::Step::ChannelQueue);
        hasPending_ = true;
    }
    wake_.notify_one();
}

void VCamOutput::publish() {
    std::vector<std::uint8_t> frame;
    std::shared_ptr<const TickPicture> shared;
    for (;;) {
        {
            std::unique_lock lock(lock_);
            // A stop takes priority, so a frame still pending at that point is not written.
            wake_.wait(lock, [this] { return hasPending_ || stopping_; });
            if (stopping_)
                return;
            // Taken, not copied: the buffers take turns and nothing is allocated per frame.
            shared = std::move(pendingShared_);
            pendingShared_.reset();
            if (!shared)
                frame.swap(pending_);
            hasPending_ = false;
        }
        if (shared)
            channel_->write(shared->canvas24, Canvas::Bytes24);
        else
            channel_->write(frame.data(), int(frame.size()));
        // Let go at once, so that the pump may paint into it again.
        shared.reset();
        FrameCopies::add(FrameCopies::Step::ChannelWrite);
    }
}
