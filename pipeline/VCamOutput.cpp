#include "VCamOutput.h"

#include "VCamChannel.h"

VCamOutput& VCamOutput::instance() {
    static VCamOutput output;
    return output;
}

VCamOutput::VCamOutput() : channel_(std::make_unique<VCamChannel>()) {
    channel_->open(width(), height());
}

VCamOutput::~VCamOutput() = default;

void VCamOutput::onFrame24(const std::uint8_t* data, int bytes, int, int) {
    channel_->write(data, bytes);
}
