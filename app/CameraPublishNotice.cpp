/*
 * Turns a virtual-camera channel failure into one user-facing sentence: a fixed heading plus a
 * body chosen by the cause, naming the shared-memory object. current() applies it to the channel
 * of the process-wide output.
 */
#include "CameraPublishNotice.h"

#include "VCamOutput.h"

QString CameraPublishNotice::text(const VCamChannel::Failure& failure, const std::string& detail) {
    using Cause = VCamChannel::Failure::Cause;
    const QString object = QString::fromStdString(failure.object);
    const QString head = tr("虚拟摄像头无法发布画面：");
    switch (failure.cause) {
        case Cause::None:
            return {};
        case Cause::OtherUser:
            return head + tr("共享内存“%1”属于其他用户（uid %2），已拒绝使用。")
                              .arg(object)
                              .arg(failure.owner);
        case Cause::OpenToOthers:
            // The mode is shown in octal and padded to four digits, e.g. 438 gives "666" and then
            // "0666".
            return head +
                   tr("共享内存“%1”对其他用户开放（权限 %2），已拒绝使用。")
                       .arg(object, QString::number(failure.mode, 8).rightJustified(4, u'0'));
        case Cause::InUse:
            return head + tr("共享内存“%1”正被另一个运行中的程序占用。").arg(object);
        // Cause::Other falls through to the channel's own reason.
        case Cause::Other:
            break;
    }
    const QString reason = QString::fromStdString(detail);
    // With no object name, only the heading and the reason are shown.
    if (object.isEmpty())
        return head + reason;
    return head + tr("共享内存“%1”无法使用（%2）。").arg(object, reason);
}

QString CameraPublishNotice::current() {
    // The failure is fixed when the output is made; reading it never races its publisher.
    const VCamChannel& channel = VCamOutput::instance().channel();
    // failureDetail() supplies the Failure record and failure() supplies the reason string.
    return text(channel.failureDetail(), channel.failure());
}
