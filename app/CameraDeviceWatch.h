#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

typedef struct _GstDeviceMonitor GstDeviceMonitor;

// Watches cameras being plugged in and pulled out, for the whole program. GStreamer's device
// monitor posts its notices on a bus that the GUI thread's event loop dispatches, so the signal
// arrives on the GUI thread. Those notices stop for good once any other device monitor of the
// process (each camera listing and capture makes one) is released, so the watch also compares
// its monitor's device names every few seconds.
class CameraDeviceWatch : public QObject {
    Q_OBJECT

public:
    static CameraDeviceWatch& instance();
    ~CameraDeviceWatch() override;

    static constexpr int CompareMs = 2000;

    // False when no device monitor could be started; cameras are then listed only on demand.
    bool isWatching() const { return watchId_ != 0; }

signals:
    // A camera came or went.
    void sig_devicesChanged();

private:
    CameraDeviceWatch();
    void onBusMessage(int type);
    void compareDevices();
    QStringList deviceNames() const;

    GstDeviceMonitor* monitor_ = nullptr;
    unsigned watchId_ = 0;
    QStringList names_;
    QTimer compareTimer_;
};
