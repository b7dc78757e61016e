#pragma once

// The C interface of a filter library: a shared library named by the "location" of a filter
// description. It exports DllGetClassObject, which hands out a class factory for a class id;
// the factory creates filter objects, each wrapping one GStreamer element.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A class or interface identifier, laid out as the registry form's five groups.
typedef struct MPGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} MPGuid;

// {56E2B8F1-3C4A-4D0E-9B7A-2F6C1D8E4A01}: the interface a factory's CreateInstance returns.
#define MP_IID_BASEFILTER                                  \
    {                                                      \
        0x56E2B8F1, 0x3C4A, 0x4D0E, {                      \
            0x9B, 0x7A, 0x2F, 0x6C, 0x1D, 0x8E, 0x4A, 0x01 \
        }                                                  \
    }
// {56E2B8F1-3C4A-4D0E-9B7A-2F6C1D8E4A02}: the interface DllGetClassObject returns.
#define MP_IID_CLASSFACTORY                                \
    {                                                      \
        0x56E2B8F1, 0x3C4A, 0x4D0E, {                      \
            0x9B, 0x7A, 0x2F, 0x6C, 0x1D, 0x8E, 0x4A, 0x02 \
        }                                                  \
    }

// One filter. The host holds one reference and calls Release when it is done.
typedef struct MPBaseFilter MPBaseFilter;
struct MPBaseFilter {
    void (*Release)(MPBaseFilter* self);
    // The filter's element (a GstElement*), owned by the filter; the host takes its own
    // reference before adding it to a pipeline.
    void* (*Element)(MPBaseFilter* self);
    // The file-source interface: null for filters that are no file source. Loads the file at
    // the UTF-8 path; 0 on success.
    int32_t (*Load)(MPBaseFilter* self, const char* utf8Path);
};

typedef struct MPClassFactory MPClassFactory;
struct MPClassFactory {
    void (*Release)(MPClassFactory* self);
    // Creates one filter; |iid| must be MP_IID_BASEFILTER. 0 on success.
    int32_t (*CreateInstance)(MPClassFactory* self, const MPGuid* iid, void** object);
};

// The one export of a filter library: 0 with |*object| set to an MPClassFactory* for |clsid|
// (|iid| MP_IID_CLASSFACTORY), 0x80040111 when the library has no such class.
typedef int32_t (*MPDllGetClassObject)(const MPGuid* clsid, const MPGuid* iid, void** object);

#ifdef __cplusplus
}
#endif
