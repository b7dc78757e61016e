#pragma once

#include <QCoreApplication>
#include <QList>
#include <QSize>
#include <QString>

// One format a camera offers: "RGB" for the RGB subtypes, else "YUV", and its size (0 × 0 when
// the format carries no fixed size).
struct CameraFormatInfo {
    QString kind;
    int width = 0;
    int height = 0;
};

struct CameraDeviceInfo {
    QString name;
    QList<CameraFormatInfo> formats;

    friend bool operator==(const CameraDeviceInfo& a, const CameraDeviceInfo& b) {
        if (a.name != b.name || a.formats.size() != b.formats.size())
            return false;
        for (qsizetype i = 0; i < a.formats.size(); ++i) {
            const CameraFormatInfo& x = a.formats[i];
            const CameraFormatInfo& y = b.formats[i];
            if (x.kind != y.kind || x.width != y.width || x.height != y.height)
                return false;
        }
        return true;
    }
};

// The capture cameras of the machine, in the order the capture library counts them: a device's
// position in the list is the index by which it is opened. Also the rules by which the camera
// page lists them.
class CameraCatalogue {
    Q_DECLARE_TR_FUNCTIONS(CameraCatalogue)

public:
    static QList<CameraDeviceInfo> enumerateCameras();

    // False for cameras that are no real input: virtual cameras and the program's own output,
    // which would otherwise capture itself.
    static bool isListed(const QString& name);

    // The capture sizes the page offers for |device|: 480 × 360, 320 × 240 and 640 × 480 in the
    // device's order, each once; 640 × 480 alone when the device offers none of them.
    static QList<QSize> captureSizes(const CameraDeviceInfo& device);
    // The size chosen when a camera's size list is made: 640 × 480 when listed, else the first.
    static int preferredSize(const QList<QSize>& sizes);

    // What to tell the user when camera |deviceIndex| did not open: the cause as far as it is
    // known (no camera at all, the chosen one gone, busy, refusing the format: |cause| is the
    // capture's CAPTURE_ERROR_ code, -1 when it gave none) and what to do about it.
    static QString openFailureText(int deviceIndex, int cause = -1);
};
