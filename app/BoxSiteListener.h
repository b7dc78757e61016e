#pragma once

#include <QObject>
#include <QString>

// The controller's notification hub: pages and views connect to its signals.
class BoxSiteListener : public QObject {
    Q_OBJECT

public:
    static BoxSiteListener& instance();

signals:
    // The pump's set of sources changed (a camera opened or closed, a page's source activated).
    void sig_videoSrcChange();
    void sig_videoFileAdd(const QString& path);
    void sig_videoFileRemove(const QString& path);
    // A recording started (true) or ended (false).
    void sig_recordingChange(bool recording);
    // Live streaming started (true) or was stopped (false).
    void sig_liveChange(bool live);
    // A camera of a slot stopped with an error and its slot was closed. |delivered| tells a camera
    // that went while showing pictures from one that never showed any (a refused format).
    // |cause|: one of the capture's CAPTURE_ERROR_ codes (busy, format refused, other).
    void sig_cameraFailed(int deviceIndex, bool second, bool delivered, int cause);
};
