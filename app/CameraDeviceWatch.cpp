/*
 * Keeps one process-wide GStreamer device monitor, filtered to video sources, and turns its
 * device-added and device-removed bus messages into sig_devicesChanged. A timer also re-reads the
 * monitor's display names every CompareMs and signals when the list differs from names_. Both
 * paths refresh names_, so a bus notice followed by a comparison signals only once. If GStreamer
 * cannot initialise, or the monitor cannot be made or started, the constructor returns early and
 * no signal ever comes.
 */
#include "CameraDeviceWatch.h"

#include <gst/gst.h>

#include "DebugOutput.h"

// Function-local static: made on the first call and destroyed at program exit.
CameraDeviceWatch& CameraDeviceWatch::instance() {
    static CameraDeviceWatch watch;
    return watch;
}

CameraDeviceWatch::CameraDeviceWatch() {
    // On a failed init, monitor_ stays null and watchId_ stays 0, so isWatching() is false.
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr))
        return;
    monitor_ = gst_device_monitor_new();
    if (monitor_ == nullptr)
        return;
    // Only devices of class Video/Source are reported; null caps accept any format.
    gst_device_monitor_add_filter(monitor_, "Video/Source", nullptr);
    GstBus* bus = gst_device_monitor_get_bus(monitor_);
    // The watch belongs to the default main context, which Qt's event loop runs on this thread.
    watchId_ = gst_bus_add_watch(
        bus,
        [](GstBus*, GstMessage* message, gpointer self) -> gboolean {
            static_cast<CameraDeviceWatch*>(self)->onBusMessage(GST_MESSAGE_TYPE(message));
            return G_SOURCE_CONTINUE;
        },
        this);
    // gst_device_monitor_get_bus returns a new reference, dropped once the watch is attached.
    gst_object_unref(bus);
    // On a failed start the watch is removed and watchId_ is reset, so the destructor does not
    // stop a monitor that never ran; monitor_ is still released there.
    if (!gst_device_monitor_start(monitor_)) {
        debugOutput("CameraDeviceWatch: the device monitor does not start");
        g_source_remove(watchId_);
        watchId_ = 0;
        return;
    }
    // The baseline for compareDevices; without it the first comparison would signal.
    names_ = deviceNames();
    connect(&compareTimer_, &QTimer::timeout, this, &CameraDeviceWatch::compareDevices);
    compareTimer_.start(CompareMs);
}

CameraDeviceWatch::~CameraDeviceWatch() {
    // watchId_ is non-zero only after a successful start.
    if (watchId_ != 0) {
        g_source_remove(watchId_);
        gst_device_monitor_stop(monitor_);
    }
    if (monitor_ != nullptr)
        gst_object_unref(monitor_);
}

void CameraDeviceWatch::onBusMessage(int type) {
    if (type != GST_MESSAGE_DEVICE_ADDED && type != GST_MESSAGE_DEVICE_REMOVED)
        return;
    // Refreshed before emitting so the next timer comparison sees no change.
    names_ = deviceNames();
    emit sig_devicesChanged();
}

void CameraDeviceWatch::compareDevices() {
    QStringList names = deviceNames();
    // The comparison is order-sensitive, so the same names in another order also signal.
    if (names == names_)
        return;
    names_ = std::move(names);
    emit sig_devicesChanged();
}

QStringList CameraDeviceWatch::deviceNames() const {
    QStringList names;
    GList* devices = gst_device_monitor_get_devices(monitor_);
    for (GList* item = devices; item != nullptr; item = item->next) {
        gchar* name = gst_device_get_display_name(GST_DEVICE(item->data));
        // A device without a display name still adds an entry, so it counts in the comparison.
        names << QString::fromUtf8(name != nullptr ? name : "");
        g_free(name);
    }
    g_list_free_full(devices, gst_object_unref);
    return names;
}
