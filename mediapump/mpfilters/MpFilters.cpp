// MediaPump's own filter library: file sources recognised by check bytes, splitters and
// decoders for Matroska/WebM, MP4/MOV, AVI and FLV, each handed out as a GStreamer element.
#include <gst/gst.h>

#include <cstring>
#include <new>

#include "mediapump/MediaPumpFilter.h"

namespace {

// Result codes returned by the entry point and by the factory and filter callbacks; kOk is the
// only success.
constexpr int32_t kOk = 0;
constexpr int32_t kNoInterface = int32_t(0x80004002u);
constexpr int32_t kClassNotAvailable = int32_t(0x80040111u);
constexpr int32_t kFail = int32_t(0x80004005u);

constexpr MPGuid kIidBaseFilter = MP_IID_BASEFILTER;
constexpr MPGuid kIidClassFactory = MP_IID_CLASSFACTORY;

// Every class id in kClasses shares the first fifteen bytes, and the last byte alone tells the
// entries apart, so classId(0x12) names the qtdemux entry.
constexpr MPGuid classId(uint8_t last) {
    return {0x8B3E6A10, 0x7C21, 0x4F5A, {0x9D, 0x01, 0x5E, 0x4A, 0x3C, 0x2B, 0x1A, last}};
}

struct ClassEntry {
    MPGuid clsid;
    // A pipeline description; file sources name their filesrc "file".
    const char* description;
    bool fileSource;
};

// Searched in order by DllGetClassObject. Factories point into this static table, so each entry
// outlives every factory.
const ClassEntry kClasses[] = {
    {classId(0x01), "filesrc name=file ! capsfilter caps=video/x-matroska", true},
    {classId(0x02), "filesrc name=file ! capsfilter caps=video/quicktime", true},
    {classId(0x03), "filesrc name=file ! capsfilter caps=video/x-msvideo", true},
    {classId(0x04), "filesrc name=file ! capsfilter caps=video/x-flv", true},
    {classId(0x11), "matroskademux", false},
    {classId(0x12), "qtdemux", false},
    {classId(0x13), "avidemux", false},
    {classId(0x14), "flvdemux", false},
    {classId(0x21), "h264parse ! avdec_h264", false},
    {classId(0x22), "vp8dec", false},
    {classId(0x23), "jpegdec", false},
    {classId(0x24), "avdec_flv", false},
    {classId(0x25), "vp9dec", false},
    {classId(0x31), "aacparse ! avdec_aac", false},
    {classId(0x32), "vorbisdec", false},
    {classId(0x33), "mpegaudioparse ! avdec_mp3", false},
    {classId(0x34), "audioconvert", false},
    {classId(0x35), "opusdec", false},
};

// Compares the whole id byte by byte; a null |a| never matches.
bool same(const MPGuid* a, const MPGuid& b) {
    return a != nullptr && std::memcmp(a, &b, sizeof b) == 0;
}

// iface must stay the first member: the MPBaseFilter* handed out is the Filter's address, and each
// callback casts it back.
struct Filter {
    MPBaseFilter iface;
    GstElement* element;
};

// Drops the one reference taken in factoryCreateInstance and frees the wrapper.
void filterRelease(MPBaseFilter* self) {
    auto* filter = reinterpret_cast<Filter*>(self);
    gst_object_unref(filter->element);
    delete filter;
}

// No reference is added, so the element is valid only while the filter is.
void* filterElement(MPBaseFilter* self) {
    return reinterpret_cast<Filter*>(self)->element;
}

// Installed as the load callback only for file-source entries. It sets the location of the child
// named "file", which exists only in a parsed bin.
int32_t filterLoad(MPBaseFilter* self, const char* utf8Path) {
    auto* filter = reinterpret_cast<Filter*>(self);
    if (utf8Path == nullptr || !GST_IS_BIN(filter->element)) {
        return kFail;
    }
    GstElement* file = gst_bin_get_by_name(GST_BIN(filter->element), "file");
    if (file == nullptr) {
        return kFail;
    }
    g_object_set(file, "location", utf8Path, nullptr);
    // gst_bin_get_by_name returned a new reference, which is released here.
    gst_object_unref(file);
    return kOk;
}

struct Factory {
    MPClassFactory iface;
    const ClassEntry* entry;
};

void factoryRelease(MPClassFactory* self) {
    delete reinterpret_cast<Factory*>(self);
}

int32_t factoryCreateInstance(MPClassFactory* self, const MPGuid* iid, void** object) {
    if (object == nullptr) {
        return kFail;
    }
    *object = nullptr;
    if (!same(iid, kIidBaseFilter)) {
        return kNoInterface;
    }
    const ClassEntry* entry = reinterpret_cast<Factory*>(self)->entry;
    GError* error = nullptr;
    // A '!' marks a chain, which is parsed into one bin with ghost pads for its unlinked pads; a
    // single name is made from its factory. So "filesrc name=file ! capsfilter ..." becomes the
    // bin that filterLoad needs.
    GstElement* element = std::strchr(entry->description, '!') != nullptr
                              ? gst_parse_bin_from_description(entry->description, TRUE, &error)
                              : gst_element_factory_make(entry->description, nullptr);
    // A parse error is dropped; only a missing element counts as failure.
    g_clear_error(&error);
    if (element == nullptr) {
        return kFail;
    }
    // Takes over the floating reference so that the filter holds exactly one, which filterRelease
    // releases.
    gst_object_ref_sink(element);
    auto* filter = new (std::nothrow) Filter{
        {&filterRelease, &filterElement, entry->fileSource ? &filterLoad : nullptr}, element};
    if (filter == nullptr) {
        gst_object_unref(element);
        return kFail;
    }
    *object = filter;
    return kOk;
}

}  // namespace

// Hands out a class factory for a listed class id. Creating elements later through that factory
// needs GStreamer to be initialised already, which is checked here.
extern "C" __attribute__((visibility("default"))) int32_t DllGetClassObject(const MPGuid* clsid,
                                                                            const MPGuid* iid,
                                                                            void** object) {
    if (object == nullptr) {
        return kFail;
    }
    *object = nullptr;
    if (!same(iid, kIidClassFactory)) {
        return kNoInterface;
    }
    if (!gst_is_initialized()) {
        return kFail;
    }
    for (const ClassEntry& entry : kClasses) {
        if (same(clsid, entry.clsid)) {
            auto* factory =
                new (std::nothrow) Factory{{&factoryRelease, &factoryCreateInstance}, &entry};
            if (factory == nullptr) {
                return kFail;
            }
            *object = factory;
            return kOk;
        }
    }
    // Also returned for a null clsid.
    return kClassNotAvailable;
}
