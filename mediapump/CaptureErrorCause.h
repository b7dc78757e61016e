#pragma once

#include <gst/gst.h>

// Why a capture stopped, from its pipeline's error message: one of the CAPTURE_ERROR_ codes
// of ISimplyCallBack.h. A device held elsewhere is a resource error of its own kind, or an
// open that the system refused as busy; a refused format is a failed negotiation, posted as
// such or as a stream that stopped for want of one.
long captureErrorCause(GstMessage* error);
