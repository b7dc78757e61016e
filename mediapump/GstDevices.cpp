/*
 * Lists GStreamer devices of one class so that callers can pick a device by index. GStreamer is
 * started at most once per process through ensureGstreamer. Sound inputs come from
 * KeptAudioProviders, a process-wide set of device providers that grows on each listing with newly
 * registered sound-source providers. Other classes come from a fresh device monitor filtered on
 * the class, and cameras that isOwnOutputCamera matches are dropped. Each listed device is held
 * through one owned reference.
 */
#include "GstDevices.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DebugOutput.h"

bool ensureGstreamer() {
    static std::once_flag once;
    static bool ok = false;
    // call_once makes concurrent first callers wait for the single gst_init_check, and later calls
    // return the stored result without retrying, so a failure at start holds for the whole
    // process.
    std::call_once(once, [] {
        GError* failure = nullptr;
        ok = gst_init_check(nullptr, nullptr, &failure);
        // Adopting the error frees it on every path; on success it is simply null.
        const mp::ErrorPtr error = mp::adopt(failure);
        if (!ok) {
            debugOutput("MediaPump: GStreamer failed to start: %s\n",
                        error ? error->message : "unknown");
        }
    });
    return ok;
}

namespace {

std::string lowerCase(std::string text) {
    // Each char is cast to unsigned char before tolower, which is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string displayName(GstDevice* device) {
    const mp::StringPtr text = mp::adopt(gst_device_get_display_name(device));
    // A device without a display name gives an empty string, which isOwnOutputCamera does not
    // match.
    return text ? text.get() : "";
}

}  // namespace

bool isOwnOutputCamera(const std::string& name) {
    const std::string lower = lowerCase(name);
    // The name is lowered first, so the exact word matches in any letter case, and "Virtual Cam"
    // becomes "virtual cam" and matches on "virtual".
    return lower == "ternbox" || lower.find("virtual") != std::string::npos;
}

namespace {

// The sound inputs' providers, kept for the process. A provider that starts keeps its own list
// up to date and is asked for it without probing. One that cannot start (no sound server) is
// probed once: every probe of such a provider leaves its server connection's descriptors open,
// three for each recording otherwise.
class KeptAudioProviders {
public:
    // Never destroyed: providers may run threads of their own until the process ends.
    static KeptAudioProviders& instance() {
        static auto* providers = new KeptAudioProviders;
        return *providers;
    }

    // First adopts newly registered providers, then collects the names that started providers
    // declare hidden. It then lists each kept provider not in that set, keeping only devices that
    // have the class. Started providers are asked live, and the others hand out fresh references
    // to their single probe result.
    std::vector<mp::DevicePtr> devices(const char* deviceClass) {
        std::lock_guard guard(lock_);
        adoptNewProviders();
        std::vector<std::string> hidden;
        for (const Kept& kept : kept_) {
            if (!kept.started) {
                continue;
            }
            gchar** names = gst_device_provider_get_hidden_providers(kept.provider.get());
            for (gchar** name = names; name && *name; ++name) {
                hidden.emplace_back(*name);
            }
            g_strfreev(names);
        }
        std::vector<mp::DevicePtr> found;
        for (const Kept& kept : kept_) {
            if (std::find(hidden.begin(), hidden.end(), kept.name) != hidden.end()) {
                continue;
            }
            GList* list = kept.started ? gst_device_provider_get_devices(kept.provider.get())
                                       : g_list_copy_deep(kept.probed, copyDevice, nullptr);
            for (GList* item = list; item != nullptr; item = item->next) {
                mp::DevicePtr device = mp::adopt(GST_DEVICE(item->data));
                if (gst_device_has_classes(device.get(), deviceClass)) {
                    found.push_back(std::move(device));
                }
            }
            // Only the list cells are freed here. Each device's reference went into a handle, and
            // a device without the class drops that reference at the end of its loop pass.
            g_list_free(list);
        }
        return found;
    }

private:
    struct Kept {
        std::string name;
        mp::ObjectPtr<GstDeviceProvider> provider;
        bool started = false;
        GList* probed = nullptr;  // owned devices of a provider that could not start
    };

    static gpointer copyDevice(gconstpointer device, gpointer) {
        return gst_object_ref(const_cast<gpointer>(device));
    }

    // Providers registered since the last look (the test devices are, at run time), by rank.
    void adoptNewProviders() {
        // GST_RANK_NONE as the minimum rank admits every registered provider factory.
        GList* factories = gst_device_provider_factory_list_get_device_providers(GST_RANK_NONE);
        for (GList* item = factories; item != nullptr; item = item->next) {
            auto* factory = GST_DEVICE_PROVIDER_FACTORY(item->data);
            const std::string name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
            // Factories without sound sources, and any name already kept, are skipped. Each
            // provider is therefore made and started at most once per process, including one that
            // failed to start.
            if (!gst_device_provider_factory_has_classes(factory, "Audio/Source") ||
                std::any_of(kept_.begin(), kept_.end(),
                            [&](const Kept& kept) { return kept.name == name; })) {
                continue;
            }
            Kept kept{name, mp::adopt(gst_device_provider_factory_get(factory))};
            if (!kept.provider) {
                continue;
            }
            // A provider that fails to start is probed this one time, and the probed list owns its
            // devices for the rest of the process.
            kept.started = gst_device_provider_start(kept.provider.get());
            if (!kept.started) {
                kept.probed = gst_device_provider_get_devices(kept.provider.get());
            }
            kept_.push_back(std::move(kept));
        }
        gst_plugin_feature_list_free(factories);
    }

    // Serialises devices() calls, because both adoption and listing read and grow kept_.
    std::mutex lock_;
    std::vector<Kept> kept_;
};

}  // namespace

GstDeviceList::GstDeviceList(const char* deviceClass) {
    // Only the "Video/" prefix turns on the own-output camera filter.
    const bool cameras = std::strncmp(deviceClass, "Video/", 6) == 0;
    if (!ensureGstreamer()) {
        return;
    }
    if (std::strncmp(deviceClass, "Audio/", 6) == 0) {
        devices_ = KeptAudioProviders::instance().devices(deviceClass);
        // The list counts as ok even when it is empty.
        ok_ = true;
        return;
    }
    const mp::ObjectPtr<GstDeviceMonitor> monitor = mp::adopt(gst_device_monitor_new());
    // A missing monitor or a rejected filter leaves the list empty and ok() false.
    if (!monitor || gst_device_monitor_add_filter(monitor.get(), deviceClass, nullptr) == 0) {
        return;
    }
    GList* list = gst_device_monitor_get_devices(monitor.get());
    for (GList* item = list; item != nullptr; item = item->next) {
        mp::DevicePtr device = mp::adopt(GST_DEVICE(item->data));
        if (!cameras || !isOwnOutputCamera(displayName(device.get()))) {
            devices_.push_back(std::move(device));
        }
    }
    g_list_free(list);
    ok_ = true;
}

// No bounds check is made: index must be below size().
std::string GstDeviceList::name(size_t index) const {
    return displayName(devices_[index].get());
}
