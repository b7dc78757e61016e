/*
 * Keeps a process-wide list of test devices, guarded by a mutex, and shows it to GStreamer through
 * a device provider in a static plugin. AddCamera and AddMicrophone register the plugin first and
 * append an entry. If the provider is already started they also announce a new device. Unplug
 * erases the entry, ends the camera streams running under that name and withdraws the device from
 * a started provider. Each device holds its own copy of its entry, so it can still create its
 * element after the list changes. A camera becomes the test camera source set up from the entry; a
 * microphone becomes a live audiotestsrc playing a sine.
 */
#include "TestDevices.h"

#include <gst/gst.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "TestCameraSrc.h"

namespace {

// One device as the list holds it. camera chooses between the test camera source and audiotestsrc.
// caps is read only for cameras, and frequency and volume only for microphones.
struct DeviceEntry {
    std::string name;
    bool camera = true;
    std::string caps;
    bool refuseFormats = false;
    bool exclusive = false;
    double frequency = 440.0;
    double volume = 0.5;
};

// Guards g_entries. probe, addEntry and Unplug take it, and announce, withdraw and the camera
// unplug are called only after it is released.
std::mutex g_lock;
std::vector<DeviceEntry> g_entries;

}  // namespace

// A device of the provider: creates the source element for its entry.
#define TERNBOX_TYPE_TEST_DEVICE (ternbox_test_device_get_type())
G_DECLARE_FINAL_TYPE(TernboxTestDevice, ternbox_test_device, TERNBOX, TEST_DEVICE, GstDevice)

struct _TernboxTestDevice {
    GstDevice parent;
    // A copy owned by this device, set by newDevice just after construction and deleted in
    // deviceFinalize; createElement dereferences it without a check.
    DeviceEntry* entry;
};

G_DEFINE_TYPE(TernboxTestDevice, ternbox_test_device, GST_TYPE_DEVICE)

#define TERNBOX_TYPE_TEST_DEVICE_PROVIDER (ternbox_test_device_provider_get_type())
G_DECLARE_FINAL_TYPE(TernboxTestDeviceProvider, ternbox_test_device_provider, TERNBOX,
                     TEST_DEVICE_PROVIDER, GstDeviceProvider)

struct _TernboxTestDeviceProvider {
    GstDeviceProvider parent;
};

G_DEFINE_TYPE(TernboxTestDeviceProvider, ternbox_test_device_provider, GST_TYPE_DEVICE_PROVIDER)

namespace {

// Reached through the device's create_element. A camera gets the test source with the entry's
// settings; its caps are parsed again here, and a string that does not parse gives null caps.
GstElement* createElement(GstDevice* device, const gchar* name) {
    const DeviceEntry& entry = *TERNBOX_TEST_DEVICE(device)->entry;
    if (entry.camera) {
        GstCaps* caps = gst_caps_from_string(entry.caps.c_str());
        GstElement* element = GST_ELEMENT(
            g_object_new(TERNBOX_TYPE_TEST_CAM_SRC, "name", name, "caps", caps, "device-name",
                         entry.name.c_str(), "refuse-formats", gboolean(entry.refuseFormats),
                         "exclusive", gboolean(entry.exclusive), nullptr));
        if (caps != nullptr) {
            gst_caps_unref(caps);
        }
        return element;
    }
    // gst_element_factory_make returns null when audiotestsrc is not available, and the null is
    // passed on to the caller.
    GstElement* element = gst_element_factory_make("audiotestsrc", name);
    if (element != nullptr) {
        g_object_set(element, "is-live", TRUE, "freq", entry.frequency, "volume", entry.volume,
                     nullptr);
        // wave is an enum property, so it is set by its nick through the string helper.
        gst_util_set_object_arg(G_OBJECT(element), "wave", "sine");
    }
    return element;
}

// Frees the device's entry copy before the parent finalize runs.
void deviceFinalize(GObject* object) {
    delete TERNBOX_TEST_DEVICE(object)->entry;
    G_OBJECT_CLASS(ternbox_test_device_parent_class)->finalize(object);
}

// Caps that do not parse become empty caps, so the device is still listed; microphones always
// advertise plain audio/x-raw.
GstDevice* newDevice(const DeviceEntry& entry) {
    GstCaps* caps = entry.camera ? gst_caps_from_string(entry.caps.c_str())
                                 : gst_caps_from_string("audio/x-raw");
    if (caps == nullptr) {
        caps = gst_caps_new_empty();
    }
    GstStructure* props = gst_structure_new("ternbox-test-device", "device.api", G_TYPE_STRING,
                                            "ternbox-test", nullptr);
    auto* device = TERNBOX_TEST_DEVICE(g_object_new(TERNBOX_TYPE_TEST_DEVICE, "display-name",
                                                    entry.name.c_str(), "device-class",
                                                    entry.camera ? "Video/Source" : "Audio/Source",
                                                    "caps", caps, "properties", props, nullptr));
    // Copied so that the device stays usable after Unplug erases the entry from g_entries.
    device->entry = new DeviceEntry(entry);
    gst_caps_unref(caps);
    gst_structure_free(props);
    return GST_DEVICE(device);
}

// Builds one new device for each entry, in list order, while holding g_lock.
GList* probe(GstDeviceProvider*) {
    std::lock_guard lock(g_lock);
    GList* devices = nullptr;
    for (const DeviceEntry& entry : g_entries) {
        devices = g_list_append(devices, newDevice(entry));
    }
    return devices;
}

// The provider instance the device monitors use, for hot-plug notices.
GstDeviceProvider* runningProvider() {
    // Returns a provider only when it is registered and started, otherwise null. In that case
    // announce and withdraw do nothing, and the device list is picked up later by probe or
    // providerStart.
    GstDeviceProviderFactory* factory =
        gst_device_provider_factory_find("ternboxtestdeviceprovider");
    if (factory == nullptr) {
        return nullptr;
    }
    GstDeviceProvider* provider = gst_device_provider_factory_get(factory);
    gst_object_unref(factory);
    // An unstarted provider gets no notice; the reference taken by factory_get is dropped here.
    if (provider != nullptr && !gst_device_provider_is_started(provider)) {
        gst_object_unref(provider);
        return nullptr;
    }
    return provider;
}

void announce(const DeviceEntry& entry) {
    if (GstDeviceProvider* provider = runningProvider(); provider != nullptr) {
        gst_device_provider_device_add(provider, newDevice(entry));
        gst_object_unref(provider);
    }
}

// Finds devices by display name, which newDevice sets from the entry name, and removes every
// device that matches.
void withdraw(const std::string& name) {
    GstDeviceProvider* provider = runningProvider();
    if (provider == nullptr) {
        return;
    }
    // get_devices hands back a list of referenced devices, so device_remove can change the
    // provider's own list while this loop walks the copy.
    GList* devices = gst_device_provider_get_devices(provider);
    for (GList* item = devices; item != nullptr; item = item->next) {
        GstDevice* device = GST_DEVICE(item->data);
        gchar* display = gst_device_get_display_name(device);
        if (name == display) {
            gst_device_provider_device_remove(provider, device);
        }
        g_free(display);
    }
    // Drops the references that get_devices took.
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(provider);
}

// Hands every probed device to the provider; g_list_free then frees only the list nodes.
gboolean providerStart(GstDeviceProvider* provider) {
    GList* devices = probe(provider);
    for (GList* item = devices; item != nullptr; item = item->next) {
        gst_device_provider_device_add(provider, GST_DEVICE(item->data));
    }
    g_list_free(devices);
    return TRUE;
}

// There is nothing to stop: hot-plug notices come only from announce and withdraw.
void providerStop(GstDeviceProvider*) {}

// && stops after the first failure, so the provider is not registered if the camera element is
// not. Rank NONE keeps autoplugging from choosing the element, while PRIMARY ranks the provider
// for device monitors.
gboolean pluginInit(GstPlugin* plugin) {
    return gst_element_register(plugin, "ternboxtestcamsrc", GST_RANK_NONE,
                                TERNBOX_TYPE_TEST_CAM_SRC) &&
           gst_device_provider_register(plugin, "ternboxtestdeviceprovider", GST_RANK_PRIMARY,
                                        TERNBOX_TYPE_TEST_DEVICE_PROVIDER);
}

// Fails when registration fails, when the name is empty, or when the name is already listed, so
// names stay unique. The announce runs after the lock is released.
bool addEntry(const DeviceEntry& entry) {
    if (!TestDevices::Register() || entry.name.empty()) {
        return false;
    }
    {
        std::lock_guard lock(g_lock);
        for (const DeviceEntry& existing : g_entries) {
            if (existing.name == entry.name) {
                return false;
            }
        }
        g_entries.push_back(entry);
    }
    announce(entry);
    return true;
}

}  // namespace

static void ternbox_test_device_class_init(TernboxTestDeviceClass* klass) {
    GST_DEVICE_CLASS(klass)->create_element = createElement;
    G_OBJECT_CLASS(klass)->finalize = deviceFinalize;
}

static void ternbox_test_device_init(TernboxTestDevice*) {}

static void ternbox_test_device_provider_class_init(TernboxTestDeviceProviderClass* klass) {
    GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->probe = probe;
    provider->start = providerStart;
    provider->stop = providerStop;
    gst_device_provider_class_set_static_metadata(provider, "TernBox test devices",
                                                  "Video/Audio/Source",
                                                  "Cameras and microphones for tests", "TernBox");
}

static void ternbox_test_device_provider_init(TernboxTestDeviceProvider*) {}

// Runs once per process. A failed start or registration is remembered: ok stays false, and later
// calls return false without trying again.
bool TestDevices::Register() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        // Skips gst_init when the application has already initialised GStreamer.
        if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) {
            return;
        }
        ok = gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "ternboxtestdevices",
                                        "TernBox test devices", pluginInit, "1.0", "Proprietary",
                                        "ternbox", "TernBox", "TernBox");
    });
    return ok;
}

// Only the exact value "1" counts; "true" or "yes" return false.
bool TestDevices::RegisterFromEnvironment() {
    const char* value = std::getenv("TERNBOX_TEST_DEVICES");
    if (value == nullptr || std::strcmp(value, "1") != 0) {
        return false;
    }
    TestCamera camera;
    camera.name = "TernBox Test Camera";
    camera.caps =
        "video/x-raw,format=BGR,width=640,height=480,framerate=30/1; "
        "video/x-raw,format=BGR,width=1280,height=720,framerate=30/1; "
        "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1; "
        "image/jpeg,width=1280,height=720,framerate=30/1";
    // Both devices are added as separate statements, so a camera failure does not stop the
    // microphone from being added.
    const bool cameraOk = AddCamera(camera);
    const bool microphoneOk = AddMicrophone("TernBox Test Microphone", 440.0, 0.5);
    return cameraOk && microphoneOk;
}

bool TestDevices::AddCamera(const TestCamera& camera) {
    DeviceEntry entry;
    entry.name = camera.name;
    entry.caps = camera.caps;
    entry.refuseFormats = camera.refuseFormats;
    entry.exclusive = camera.exclusive;
    return addEntry(entry);
}

bool TestDevices::AddMicrophone(const std::string& name, double frequency, double volume) {
    DeviceEntry entry;
    entry.name = name;
    entry.camera = false;
    entry.frequency = frequency;
    entry.volume = volume;
    return addEntry(entry);
}

// Erases the first entry with that name; addEntry keeps names unique, so there is at most one.
bool TestDevices::Unplug(const std::string& name) {
    bool found = false;
    {
        std::lock_guard lock(g_lock);
        for (auto it = g_entries.begin(); it != g_entries.end(); ++it) {
            if (it->name == name) {
                g_entries.erase(it);
                found = true;
                break;
            }
        }
    }
    if (!found) {
        return false;
    }
    // Running streams are ended first, and then the device is withdrawn, with g_lock no longer
    // held.
    ternbox_test_cam_src_unplug(name.c_str());
    withdraw(name);
    return true;
}

// The names are copied under the lock and Unplug is called afterwards. Unplug takes g_lock itself,
// and std::mutex cannot be locked twice by the same thread.
void TestDevices::RemoveAll() {
    std::vector<std::string> names;
    {
        std::lock_guard lock(g_lock);
        for (const DeviceEntry& entry : g_entries) {
            names.push_back(entry.name);
        }
    }
    for (const std::string& name : names) {
        Unplug(name);
    }
}
