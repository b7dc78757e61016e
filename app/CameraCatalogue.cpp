/*
 * Lists the machine's capture cameras through a GStreamer device monitor. Each device's display
 * name and caps become a name plus one entry per offered format, and the program's own and virtual
 * outputs are dropped so that list positions match the capture library's indices. captureSizes
 * narrows a device's formats to three offered sizes and preferredSize picks the default among
 * them. openFailureText enumerates again to word an error for an index and a cause.
 */
#include "CameraCatalogue.h"

#include <QCoreApplication>

#include <gst/gst.h>

#include <algorithm>
#include <iterator>

#include "ISimplyCallBack.h"

namespace {

const QSize kDefaultSize(640, 480);

// The subtypes a camera delivers as RGB; everything else is counted as YUV.
bool isRgbFormat(const char* format) {
    static const char* const kRgb[] = {"BGRx", "BGRA", "BGR", "RGB16", "RGB15"};
    for (const char* rgb : kRgb)
        if (g_strcmp0(format, rgb) == 0)
            return true;
    return false;
}

QString kindOf(const char* format) {
    return QString::fromLatin1(isRgbFormat(format) ? "RGB" : "YUV");
}

// One entry per format a caps structure names; a list of formats gives one entry each.
void appendFormats(const GstStructure* s, QList<CameraFormatInfo>& formats) {
    // Example: caps with width 640 but a height range leave both at 0, and captureSizes later
    // skips the entry.
    CameraFormatInfo info;
    // Ranges and lists of sizes are no fixed size.
    if (!gst_structure_get_int(s, "width", &info.width) ||
        !gst_structure_get_int(s, "height", &info.height))
        info.width = info.height = 0;

    // The format is looked up only for raw video; other media types get nullptr and therefore
    // count as YUV.
    const GValue* format =
        gst_structure_has_name(s, "video/x-raw") ? gst_structure_get_value(s, "format") : nullptr;
    // A format list such as two subtypes at one size gives two entries of that size, each with its
    // own kind.
    if (format != nullptr && GST_VALUE_HOLDS_LIST(format)) {
        for (guint i = 0; i < gst_value_list_get_size(format); ++i) {
            const GValue* item = gst_value_list_get_value(format, i);
            info.kind = kindOf(G_VALUE_HOLDS_STRING(item) ? g_value_get_string(item) : nullptr);
            formats.append(info);
        }
        return;
    }
    info.kind = kindOf(
        format != nullptr && G_VALUE_HOLDS_STRING(format) ? g_value_get_string(format) : nullptr);
    formats.append(info);
}

CameraDeviceInfo describe(GstDevice* device) {
    CameraDeviceInfo info;
    gchar* name = gst_device_get_display_name(device);
    // An empty or missing display name becomes a fixed placeholder name.
    info.name = name != nullptr && name[0] != '\0' ? QString::fromUtf8(name)
                                                   : QStringLiteral("unknown cam");
    g_free(name);
    if (GstCaps* caps = gst_device_get_caps(device); caps != nullptr) {
        // ANY caps name no formats, so such a device is listed with an empty format list and later
        // offered 640 × 480 alone.
        if (!gst_caps_is_any(caps))
            for (guint i = 0; i < gst_caps_get_size(caps); ++i)
                appendFormats(gst_caps_get_structure(caps, i), info.formats);
        gst_caps_unref(caps);
    }
    return info;
}

}  // namespace

QList<CameraDeviceInfo> CameraCatalogue::enumerateCameras() {
    QList<CameraDeviceInfo> cameras;
    // Without a usable GStreamer the list is simply empty.
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr))
        return cameras;
    // The same monitor and class as the capture library's, so that positions agree.
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    if (monitor == nullptr)
        return cameras;
    // The returned list and each device reference are owned here and freed together below.
    if (gst_device_monitor_add_filter(monitor, "Video/Source", nullptr) != 0) {
        GList* devices = gst_device_monitor_get_devices(monitor);
        // The capture library leaves TernBox's own outputs out of its count; so must we, or the
        // positions would name different cameras.
        for (GList* item = devices; item != nullptr; item = item->next) {
            CameraDeviceInfo camera = describe(GST_DEVICE(item->data));
            if (isListed(camera.name))
                cameras.append(camera);
        }
        g_list_free_full(devices, gst_object_unref);
    }
    gst_object_unref(monitor);
    return cameras;
}

bool CameraCatalogue::isListed(const QString& name) {
    // Example: "TernBox" in any letter case is dropped, as is any name containing "virtual";
    // "TernBox Cam" is kept.
    return !name.contains(QStringLiteral("virtual"), Qt::CaseInsensitive) &&
           name.compare(QStringLiteral("TernBox"), Qt::CaseInsensitive) != 0;
}

QList<QSize> CameraCatalogue::captureSizes(const CameraDeviceInfo& device) {
    static const QSize kOffered[] = {QSize(480, 360), QSize(320, 240), kDefaultSize};
    QList<QSize> sizes;
    for (const CameraFormatInfo& format : device.formats) {
        const QSize size(format.width, format.height);
        // Sizes of 0, from formats without a fixed size, and repeats of an already listed size are
        // skipped.
        if (size.width() <= 0 || size.height() <= 0 || sizes.contains(size))
            continue;
        // Only sizes in the offered table pass, kept in the device's order: a device giving 640 ×
        // 480 then 320 × 240 lists them in that order.
        if (std::find(std::begin(kOffered), std::end(kOffered), size) != std::end(kOffered))
            sizes.append(size);
    }
    // The list is therefore never empty.
    if (sizes.isEmpty())
        sizes.append(kDefaultSize);
    return sizes;
}

int CameraCatalogue::preferredSize(const QList<QSize>& sizes) {
    const qsizetype preferred = sizes.indexOf(kDefaultSize);
    // Example: for {320 × 240, 640 × 480} it gives 1; for {480 × 360} alone it gives 0.
    return preferred >= 0 ? int(preferred) : 0;
}

QString CameraCatalogue::openFailureText(int deviceIndex, int cause) {
    // Enumerates afresh, so the text reflects the devices present now rather than when the camera
    // was chosen.
    const QList<CameraDeviceInfo> cameras = enumerateCameras();
    if (cameras.isEmpty())
        return tr(
            "打开摄像头失败：没有找到摄像头。\n请连接摄像头，等它出现在“摄像头”页的列表中后再试。");
    if (deviceIndex < 0 || deviceIndex >= cameras.size())
        return tr("打开摄像头失败：所选的摄像头已不存在。\n请在“摄像头”页重新选择摄像头。");
    const QString name = cameras[deviceIndex].name;
    if (cause == CAPTURE_ERROR_BUSY)
        return tr("打开摄像头失败：“%1”正被其他程序使用。\n"
                  "请关闭正在使用这个摄像头的程序（如视频通话或录像软件）后再试，"
                  "或在“摄像头”页选择另一个摄像头。")
            .arg(name);
    if (cause == CAPTURE_ERROR_FORMAT)
        return tr("打开摄像头失败：“%1”不接受所选的画面大小或格式。\n"
                  "请在“摄像头”页换一种采集分辨率后再试。")
            .arg(name);
    // Any other cause, including -1, names both likely reasons.
    return tr("打开摄像头失败：“%1”正被其他程序使用，或不接受所选的画面大小。\n"
              "请关闭其他正在使用摄像头的程序，或在“摄像头”页换一种画面大小后再试。")
        .arg(name);
}
