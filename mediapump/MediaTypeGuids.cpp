/*
 * Maps GStreamer caps to pairs of major type and subtype identifiers, and parses braced identifier
 * text. Subtypes come from two fixed bases: one holds a packed four-character code in its first
 * field, the other a 32-bit value. mediaTypesFromCaps looks up each caps structure's name in a
 * fixed table, and picks MPEG audio by its version field. guidFromString checks the layout first,
 * then reads each hex field through hexField.
 */
#include "MediaTypeGuids.h"

#include <cstring>

namespace {

// FOURCC-style subtype: the code in the first group, the rest of the base GUID fixed.
constexpr MPGuid fourcc(uint32_t code) {
    return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// The first character goes into the lowest byte, so chars('a','b','c','d') is 0x64636261.
constexpr uint32_t chars(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
// Stream subtypes share the base of the stream major type.
constexpr MPGuid streamType(uint32_t first) {
    return {first, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads |digits| hex characters from |at|, most significant first, so "1F" gives 1*16+15=31. The
// caller guarantees the characters exist, and |value| is untouched on failure.
bool hexField(std::string_view text, size_t at, size_t digits, uint64_t* value) {
    uint64_t v = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int h = hexValue(text[at + i]);
        if (h < 0) {
            return false;
        }
        v = v << 4 | uint64_t(h);
    }
    *value = v;
    return true;
}

struct CapsType {
    const char* name;
    MPGuid major;
    MPGuid subtype;
};

}  // namespace

const MPGuid kMediaTypeVideo = fourcc(chars('v', 'i', 'd', 's'));
const MPGuid kMediaTypeAudio = fourcc(chars('a', 'u', 'd', 's'));
const MPGuid kMediaTypeStream = streamType(0xE436EB83);

// Compares every byte of the two structs.
bool operator==(const MPGuid& a, const MPGuid& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool operator==(const MediaTypePair& a, const MediaTypePair& b) {
    return a.major == b.major && a.subtype == b.subtype;
}

// The output is zeroed first, so every false return leaves a zero id; it is written only once all
// fields have parsed.
bool guidFromString(std::string_view text, MPGuid* guid) {
    *guid = MPGuid{};
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-') {
        return false;
    }
    MPGuid g{};
    uint64_t v = 0;
    if (!hexField(text, 1, 8, &v)) {
        return false;
    }
    // Each field's digit count fits its width, so eight digits always fit 32 bits and the casts
    // lose nothing.
    g.data1 = uint32_t(v);
    if (!hexField(text, 10, 4, &v)) {
        return false;
    }
    g.data2 = uint16_t(v);
    if (!hexField(text, 15, 4, &v)) {
        return false;
    }
    g.data3 = uint16_t(v);
    // These are the offsets of the last eight bytes' digit pairs: two pairs before the dash at 24
    // and six after it.
    const size_t bytes[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!hexField(text, bytes[i], 2, &v)) {
            return false;
        }
        g.data4[i] = uint8_t(v);
    }
    *guid = g;
    return true;
}

std::vector<MediaTypePair> mediaTypesFromCaps(const GstCaps* caps) {
    // The table is built once, on the first call.
    static const CapsType kTypes[] = {
        {"video/x-matroska", kMediaTypeStream, streamType(0x1A45DFA3)},
        {"video/webm", kMediaTypeStream, streamType(0x1A45DFA3)},
        {"video/quicktime", kMediaTypeStream, streamType(0x66747970)},
        {"video/x-msvideo", kMediaTypeStream, streamType(0xE436EB88)},
        {"video/x-flv", kMediaTypeStream, streamType(0x464C5601)},
        {"video/mpeg-sys", kMediaTypeStream, streamType(0xE436EB84)},
        {"video/x-h264", kMediaTypeVideo, fourcc(chars('H', '2', '6', '4'))},
        {"video/x-vp8", kMediaTypeVideo, fourcc(chars('V', 'P', '8', '0'))},
        {"video/x-vp9", kMediaTypeVideo, fourcc(chars('V', 'P', '9', '0'))},
        {"image/jpeg", kMediaTypeVideo, fourcc(chars('M', 'J', 'P', 'G'))},
        {"video/x-flash-video", kMediaTypeVideo, fourcc(chars('F', 'L', 'V', '1'))},
        {"video/x-raw", kMediaTypeVideo, fourcc(chars('I', '4', '2', '0'))},
        {"audio/x-vorbis", kMediaTypeAudio, fourcc(0x0000674F)},
        {"audio/x-opus", kMediaTypeAudio, fourcc(0x0000704F)},
        {"audio/x-raw", kMediaTypeAudio, fourcc(0x00000001)},
    };
    std::vector<MediaTypePair> types;
    // Null caps give an empty list.
    if (caps == nullptr) {
        return types;
    }
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        const char* name = gst_structure_get_name(s);
        if (std::strcmp(name, "audio/mpeg") == 0) {
            int version = 1;
            // Without an mpegversion field the default of 1 stays, so the version-1 subtype is
            // chosen; any other version gets the other subtype.
            gst_structure_get_int(s, "mpegversion", &version);
            // AAC (versions 2 and 4) and MPEG-1 layer 3.
            types.push_back({kMediaTypeAudio, fourcc(version == 1 ? 0x00000055 : 0x000000FF)});
            continue;
        }
        for (const CapsType& t : kTypes) {
            if (std::strcmp(name, t.name) == 0) {
                types.push_back({t.major, t.subtype});
                // Only the first matching entry counts for each structure. Unmatched names add
                // nothing, so the result can be shorter than the caps.
                break;
            }
        }
    }
    return types;
}
