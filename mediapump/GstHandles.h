#pragma once

#include <gst/gst.h>

#include <memory>
#include <type_traits>

// Owned GStreamer handles for MediaPump's internals: each smart pointer drops its one reference
// when it goes, so that error paths need no hand-written unrefs.
//
// Two ways in, after the annotation of the call that gave the pointer:
// - adopt(p) for "transfer full": the caller's reference moves into the handle. A floating
//   reference (a newly made element) is sunk first, so the handle owns it and a bin that takes
//   the element later adds a reference of its own instead of stealing this one.
// - ref(p) for "transfer none": the handle takes a new reference of its own.
// Both take null and give an empty handle.
namespace mp {

struct ObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
struct CapsUnref {
    void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};
struct MessageUnref {
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};
struct SampleUnref {
    void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
struct QueryUnref {
    void operator()(GstQuery* query) const { gst_query_unref(query); }
};
struct BufferUnref {
    void operator()(GstBuffer* buffer) const { gst_buffer_unref(buffer); }
};
struct StructureFree {
    void operator()(GstStructure* structure) const { gst_structure_free(structure); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};

// Any GstObject: elements, bins, pads, buses, devices, monitors.
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;
using ElementPtr = ObjectPtr<GstElement>;
using PadPtr = ObjectPtr<GstPad>;
using BusPtr = ObjectPtr<GstBus>;
using DevicePtr = ObjectPtr<GstDevice>;

using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;
using MessagePtr = std::unique_ptr<GstMessage, MessageUnref>;
using SamplePtr = std::unique_ptr<GstSample, SampleUnref>;
using QueryPtr = std::unique_ptr<GstQuery, QueryUnref>;
using BufferPtr = std::unique_ptr<GstBuffer, BufferUnref>;
using StructurePtr = std::unique_ptr<GstStructure, StructureFree>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using StringPtr = std::unique_ptr<gchar, GFree>;

template <typename T>
ObjectPtr<T> adopt(T* object) {
    static_assert(std::is_class_v<T>, "GstObject-derived structs only; others have overloads");
    if (object != nullptr && g_object_is_floating(object)) {
        gst_object_ref_sink(object);  // takes the floating reference over; the count stays
    }
    return ObjectPtr<T>(object);
}
inline CapsPtr adopt(GstCaps* caps) {
    return CapsPtr(caps);
}
inline MessagePtr adopt(GstMessage* message) {
    return MessagePtr(message);
}
inline SamplePtr adopt(GstSample* sample) {
    return SamplePtr(sample);
}
inline QueryPtr adopt(GstQuery* query) {
    return QueryPtr(query);
}
inline BufferPtr adopt(GstBuffer* buffer) {
    return BufferPtr(buffer);
}
inline StructurePtr adopt(GstStructure* structure) {
    return StructurePtr(structure);
}
inline ErrorPtr adopt(GError* error) {
    return ErrorPtr(error);
}
inline StringPtr adopt(gchar* text) {
    return StringPtr(text);
}

template <typename T>
ObjectPtr<T> ref(T* object) {
    static_assert(std::is_class_v<T>, "GstObject-derived structs only; others have overloads");
    return ObjectPtr<T>(object != nullptr ? static_cast<T*>(gst_object_ref(object)) : nullptr);
}
inline CapsPtr ref(GstCaps* caps) {
    return CapsPtr(caps != nullptr ? gst_caps_ref(caps) : nullptr);
}
inline MessagePtr ref(GstMessage* message) {
    return MessagePtr(message != nullptr ? gst_message_ref(message) : nullptr);
}
inline SamplePtr ref(GstSample* sample) {
    return SamplePtr(sample != nullptr ? gst_sample_ref(sample) : nullptr);
}
inline BufferPtr ref(GstBuffer* buffer) {
    return BufferPtr(buffer != nullptr ? gst_buffer_ref(buffer) : nullptr);
}

// The caps a pad has settled on, else those it could take.
inline CapsPtr padCaps(GstPad* pad) {
    CapsPtr caps = adopt(gst_pad_get_current_caps(pad));
    return caps ? std::move(caps) : adopt(gst_pad_query_caps(pad, nullptr));
}

// The error an error message carries, and its debug text.
struct MessageError {
    ErrorPtr error;
    StringPtr detail;

    const char* text() const { return error ? error->message : ""; }
    const char* debug() const { return detail ? detail.get() : ""; }
};
inline MessageError parseError(GstMessage* message) {
    GError* error = nullptr;
    gchar* detail = nullptr;
    gst_message_parse_error(message, &error, &detail);
    return {adopt(error), adopt(detail)};
}

// Stops |element| and takes it out of |bin| while it is still a child there; whatever reference
// the caller holds stays the caller's. It is stopped first: a bin does not stop a child it lets
// go, and a running one would keep its streaming thread. True when it was removed.
inline bool removeFromBin(GstElement* bin, GstElement* element) {
    if (bin == nullptr || element == nullptr || GST_OBJECT_PARENT(element) != GST_OBJECT(bin)) {
        return false;
    }
    gst_element_set_state(element, GST_STATE_NULL);
    return gst_bin_remove(GST_BIN(bin), element);
}

}  // namespace mp
