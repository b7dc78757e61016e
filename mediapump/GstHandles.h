#pragma once

#include <gst/gst.h>

#include <memory>
#include <type_traits>
#include <utility>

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

// How a kind of handle is shared and released. Any struct without an entry of its own is a
// GstObject: an element, bin, pad, bus, device or monitor.
template <typename T>
struct Refs {
    static_assert(std::is_class_v<T>, "GstObject-derived structs only; others have entries");
    static constexpr bool mayFloat = true;
    static void unref(T* object) { gst_object_unref(object); }
    static T* ref(T* object) { return static_cast<T*>(gst_object_ref(object)); }
};

// Caps, messages, samples and queries share one reference count of their base.
template <typename T>
struct MiniObjectRefs {
    static constexpr bool mayFloat = false;
    static void unref(T* object) { gst_mini_object_unref(GST_MINI_OBJECT_CAST(object)); }
    static T* ref(T* object) {
        return reinterpret_cast<T*>(gst_mini_object_ref(GST_MINI_OBJECT_CAST(object)));
    }
};
template <>
struct Refs<GstCaps> : MiniObjectRefs<GstCaps> {};
template <>
struct Refs<GstMessage> : MiniObjectRefs<GstMessage> {};
template <>
struct Refs<GstSample> : MiniObjectRefs<GstSample> {};
template <>
struct Refs<GstQuery> : MiniObjectRefs<GstQuery> {};

// Owned by one holder only: adopt, never ref.
template <>
struct Refs<GstStructure> {
    static constexpr bool mayFloat = false;
    static void unref(GstStructure* structure) { gst_structure_free(structure); }
};
template <>
struct Refs<GError> {
    static constexpr bool mayFloat = false;
    static void unref(GError* error) { g_error_free(error); }
};
template <>
struct Refs<gchar> {
    static constexpr bool mayFloat = false;
    static void unref(gchar* text) { g_free(text); }
};

template <typename T>
struct Unref {
    void operator()(T* handle) const { Refs<T>::unref(handle); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref<T>>;

// Any GstObject, e.g. ObjectPtr<GstDeviceMonitor>; the common ones have names of their own.
template <typename T>
using ObjectPtr = Owned<T>;
using ElementPtr = Owned<GstElement>;
using PadPtr = Owned<GstPad>;
using BusPtr = Owned<GstBus>;
using DevicePtr = Owned<GstDevice>;
using CapsPtr = Owned<GstCaps>;
using MessagePtr = Owned<GstMessage>;
using SamplePtr = Owned<GstSample>;
using QueryPtr = Owned<GstQuery>;
using StructurePtr = Owned<GstStructure>;
using ErrorPtr = Owned<GError>;
using StringPtr = Owned<gchar>;

template <typename T>
Owned<T> adopt(T* handle) {
    if constexpr (Refs<T>::mayFloat) {
        if (handle != nullptr && g_object_is_floating(handle)) {
            gst_object_ref_sink(handle);  // takes the floating reference over; the count stays
        }
    }
    return Owned<T>(handle);
}

template <typename T>
Owned<T> ref(T* handle) {
    return Owned<T>(handle != nullptr ? Refs<T>::ref(handle) : nullptr);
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
