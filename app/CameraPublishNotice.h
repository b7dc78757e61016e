#pragma once

#include <QCoreApplication>
#include <QString>

#include "VCamChannel.h"

// The window's words for a virtual-camera channel that did not open: which shared-memory
// object stood in the way and why, so that the user learns why no other program sees the
// camera. Empty for a channel that opened.
class CameraPublishNotice {
    Q_DECLARE_TR_FUNCTIONS(CameraPublishNotice)

public:
    // |detail| is the channel's own one-line reason, shown when no closer cause is known.
    static QString text(const VCamChannel::Failure& failure, const std::string& detail);
    // The process-wide channel's notice.
    static QString current();
};
