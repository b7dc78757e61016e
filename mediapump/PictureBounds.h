#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <string>

namespace mp {

// Decoded pictures beyond these are refused before a decoder is chosen: a file's headers may
// claim any size, and decoders allocate their frames from the claim.
constexpr int MaxPictureSide = 8192;
constexpr std::int64_t MaxPictureBytes = std::int64_t(256) << 20;

// Empty when the video |caps| claim a picture within the bounds (or claim no size); otherwise
// why the stream is refused.
inline std::string pictureBeyondBounds(const GstCaps* caps) {
    if (caps == nullptr || gst_caps_get_size(caps) == 0) {
        return {};
    }
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int width = 0;
    int height = 0;
    if (!gst_structure_get_int(s, "width", &width) ||
        !gst_structure_get_int(s, "height", &height)) {
        return {};
    }
    if (width <= MaxPictureSide && height <= MaxPictureSide &&
        std::int64_t(width) * height * 4 <= MaxPictureBytes) {
        return {};
    }
    return "the video claims pictures of " + std::to_string(width) + " x " +
           std::to_string(height) + ", beyond " + std::to_string(MaxPictureSide) + " x " +
           std::to_string(MaxPictureSide);
}

// Refuses the stream in |element|'s name: an error on the bus, which fails the file's opening.
inline void refusePicture(GstElement* element, const std::string& why) {
    GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, why.c_str());
    gst_element_post_message(element,
                             gst_message_new_error(GST_OBJECT(element), error, why.c_str()));
    g_error_free(error);
}

}  // namespace mp
