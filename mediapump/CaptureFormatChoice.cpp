/*
 * Lists the concrete formats in a device's caps, picks the one nearest a wanted size, and turns it
 * back into fixed caps. offeredFormats expands each video or image structure into one entry per
 * format and width-height pair, keeping the structure's index. chooseCaptureFormat works on the
 * matching list of VideoMediaType and returns an index into it, or -1. capsForOffer copies that
 * structure with its size and format pinned.
 */
#include "CaptureFormatChoice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// A lower rank is preferred. Other ranks 8, between YUY2 and UYVY, so UYVY wins only when it is
// all the device offers.
int subtypeRank(VideoSubtype subtype) {
    switch (subtype) {
        case VideoSubtype::RGB24:
            return 0;
        case VideoSubtype::RGB32:
            return 1;
        case VideoSubtype::ARGB32:
            return 2;
        case VideoSubtype::RGB555:
            return 3;
        case VideoSubtype::RGB565:
            return 4;
        case VideoSubtype::YV12:
            return 6;
        case VideoSubtype::YUY2:
            return 7;
        case VideoSubtype::UYVY:
            return 9;
        case VideoSubtype::Other:
            break;
    }
    return 8;
}

// The values of an integer field: a fixed value, each entry of a list, or |wanted| clamped
// into a range.
std::vector<int> fieldValues(const GstStructure* s, const char* field, int wanted) {
    std::vector<int> values;
    const GValue* v = gst_structure_get_value(s, field);
    // A missing field, or a type other than int, list or range, gives no values. The structure
    // then counts as having no size.
    if (v == nullptr) {
        return values;
    }
    if (G_VALUE_HOLDS_INT(v)) {
        values.push_back(g_value_get_int(v));
    } else if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            const GValue* item = gst_value_list_get_value(v, i);
            if (G_VALUE_HOLDS_INT(item)) {
                values.push_back(g_value_get_int(item));
            }
        }
    } else if (GST_VALUE_HOLDS_INT_RANGE(v)) {
        const int lo = gst_value_get_int_range_min(v);
        const int hi = gst_value_get_int_range_max(v);
        const int step = std::max(1, gst_value_get_int_range_step(v));
        // The wanted value is clamped, then snapped down to a step. For example, 650 in 160..1280
        // by 16 gives 160 + 30*16 = 640. A step of 0 counts as 1.
        int value = std::clamp(wanted, lo, hi);
        value = lo + ((value - lo) / step) * step;
        values.push_back(value);
    }
    return values;
}

std::vector<std::string> formatValues(const GstStructure* s) {
    std::vector<std::string> values;
    const GValue* v = gst_structure_get_value(s, "format");
    if (v == nullptr) {
        // A structure with no format field still yields offers, through one empty string.
        // capsForOffer then leaves format unset.
        values.emplace_back();
    } else if (G_VALUE_HOLDS_STRING(v)) {
        values.emplace_back(g_value_get_string(v));
    } else if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            const GValue* item = gst_value_list_get_value(v, i);
            if (G_VALUE_HOLDS_STRING(item)) {
                values.emplace_back(g_value_get_string(item));
            }
        }
    }
    return values;
}

}  // namespace

VideoSubtype subtypeFromStructure(const GstStructure* structure, const char* format) {
    if (!gst_structure_has_name(structure, "video/x-raw") || format == nullptr) {
        return VideoSubtype::Other;
    }
    static const struct {
        const char* name;
        VideoSubtype subtype;
    } kMap[] = {{"BGR", VideoSubtype::RGB24},    {"BGRx", VideoSubtype::RGB32},
                {"BGRA", VideoSubtype::ARGB32},  {"RGB15", VideoSubtype::RGB555},
                {"RGB16", VideoSubtype::RGB565}, {"YV12", VideoSubtype::YV12},
                {"YUY2", VideoSubtype::YUY2},    {"UYVY", VideoSubtype::UYVY}};
    for (const auto& entry : kMap) {
        if (std::strcmp(entry.name, format) == 0) {
            return entry.subtype;
        }
    }
    return VideoSubtype::Other;
}

std::vector<OfferedFormat> offeredFormats(const GstCaps* caps, int requestedWidth,
                                          int requestedHeight) {
    std::vector<OfferedFormat> offers;
    if (caps == nullptr || gst_caps_is_any(caps)) {
        return offers;
    }
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        if (!g_str_has_prefix(gst_structure_get_name(s), "video/") &&
            !g_str_has_prefix(gst_structure_get_name(s), "image/")) {
            continue;
        }
        const std::vector<int> widths = fieldValues(s, "width", requestedWidth);
        const std::vector<int> heights = fieldValues(s, "height", requestedHeight);
        const bool videoInfo = !widths.empty() && !heights.empty();
        const bool raw = gst_structure_has_name(s, "video/x-raw");
        // Compressed structures such as image types get one empty format, and so the subtype
        // Other.
        for (const std::string& format : raw ? formatValues(s) : std::vector<std::string>{""}) {
            const VideoSubtype subtype = subtypeFromStructure(s, format.c_str());
            // A structure without both sizes yields one offer per format with videoInfo false. The
            // size pass skips it, but it still takes part in the subtype pass.
            if (!videoInfo) {
                OfferedFormat offer;
                offer.type.subtype = subtype;
                offer.type.videoInfo = false;
                offer.structureIndex = i;
                offer.format = format;
                offers.push_back(offer);
                continue;
            }
            for (int w : widths) {
                for (int h : heights) {
                    OfferedFormat offer;
                    offer.type.subtype = subtype;
                    offer.type.width = w;
                    offer.type.height = h;
                    offer.structureIndex = i;
                    offer.format = format;
                    offers.push_back(offer);
                }
            }
        }
    }
    return offers;
}

int chooseCaptureFormat(const std::vector<VideoMediaType>& offers, int width, int height) {
    const int w = width;
    const int h = std::abs(height);
    if (offers.empty() || w <= 0 || h <= 0) {
        return -1;
    }
    // Subtype pass: the first offer of the lowest rank.
    VideoSubtype kept = offers.front().subtype;
    int keptRank = subtypeRank(kept);
    for (const VideoMediaType& offer : offers) {
        if (subtypeRank(offer.subtype) < keptRank) {
            kept = offer.subtype;
            keptRank = subtypeRank(offer.subtype);
        }
    }
    // Size pass: the nearest size among the offers closest to the wanted aspect.
    double bestAspect = 10.0;
    int bestDistance = 5000;
    int bestWidth = 0;
    int bestHeight = 0;
    const double target = double(w) / double(h);
    for (const VideoMediaType& offer : offers) {
        if (!offer.videoInfo || offer.height == 0) {
            continue;
        }
        const int mw = offer.width;
        const int mh = offer.height;
        const double aspect = std::fabs(target - double(mw) / double(std::abs(mh)));
        const int distance = std::abs(mw - w) + std::abs(std::abs(mh) - h);
        if (aspect > bestAspect) {
            continue;
        }
        if (distance < bestDistance) {
            bestAspect = aspect;
            bestDistance = distance;
            bestWidth = mw;
            bestHeight = mh;
        } else if (distance == bestDistance && mw > bestWidth) {
            bestAspect = aspect;
            bestWidth = mw;
            bestHeight = mh;
        }
    }
    // Apply pass: the best size in the kept subtype, if the device offers it.
    if (bestWidth == 0 || bestHeight == 0) {
        return -1;
    }
    for (size_t i = 0; i < offers.size(); ++i) {
        const VideoMediaType& offer = offers[i];
        if (offer.videoInfo && offer.width == bestWidth && offer.height == bestHeight &&
            offer.subtype == kept) {
            return int(i);
        }
    }
    return -1;
}

// The indexed structure is copied, so the device caps stay unchanged; the new caps take the copy.
// The caller owns the result.
GstCaps* capsForOffer(const GstCaps* caps, const OfferedFormat& offer) {
    GstStructure* s = gst_structure_copy(gst_caps_get_structure(caps, offer.structureIndex));
    if (offer.type.videoInfo) {
        gst_structure_set(s, "width", G_TYPE_INT, offer.type.width, "height", G_TYPE_INT,
                          offer.type.height, nullptr);
    }
    if (!offer.format.empty()) {
        gst_structure_set(s, "format", G_TYPE_STRING, offer.format.c_str(), nullptr);
    }
    GstCaps* result = gst_caps_new_empty();
    gst_caps_append_structure(result, s);
    return result;
}
