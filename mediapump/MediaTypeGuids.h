#pragma once

#include <gst/gst.h>

#include <string_view>
#include <vector>

#include "mediapump/MediaPumpFilter.h"

bool operator==(const MPGuid& a, const MPGuid& b);

// Parses the registry form with braces ("{1643E180-90F5-11CE-97D5-00AA0055595A}"); false and
// a zero id for anything else.
bool guidFromString(std::string_view text, MPGuid* guid);

// A media type as filter descriptions name it: major type and subtype.
struct MediaTypePair {
    MPGuid major{};
    MPGuid subtype{};
};

bool operator==(const MediaTypePair& a, const MediaTypePair& b);

// Major types.
extern const MPGuid kMediaTypeVideo;
extern const MPGuid kMediaTypeAudio;
extern const MPGuid kMediaTypeStream;

// The media types one set of caps stands for, one per structure, in order; structures with no
// known type are left out.
std::vector<MediaTypePair> mediaTypesFromCaps(const GstCaps* caps);
