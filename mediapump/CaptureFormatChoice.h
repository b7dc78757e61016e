#pragma once

#include <gst/gst.h>

#include <string>
#include <vector>

#include "filters/VideoMediaType.h"

// One concrete format a capture device offers, as the capture format choice sees it.
struct OfferedFormat {
    VideoMediaType type;
    unsigned int structureIndex = 0;  // the caps structure it came from
    std::string format;               // raw format name; empty for compressed types
};

// Expands a device's caps into concrete formats in their order: lists give one entry per
// value; a size range offers the requested size clamped into the range.
std::vector<OfferedFormat> offeredFormats(const GstCaps* caps, int requestedWidth,
                                          int requestedHeight);

// The three passes (subtype rank, nearest size of the best aspect, apply): the index of the
// format to set, or -1 when the device keeps its default format.
int chooseCaptureFormat(const std::vector<VideoMediaType>& offers, int width, int height);

// The caps that select offer |offer| of |caps| (framerate left as offered).
GstCaps* capsForOffer(const GstCaps* caps, const OfferedFormat& offer);

// The subtype a caps structure's format maps to.
VideoSubtype subtypeFromStructure(const GstStructure* structure, const char* format);
