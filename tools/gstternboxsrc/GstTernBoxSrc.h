#pragma once

#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS

// ternboxsrc: a live source that reads TernBox's virtual-camera channel and pushes its picture
// as upright BGR at 640 x 480 and 15 frames a second. While TernBox is not running, or while it
// restarts, the element waits and sends its last picture (black before the first) again, so
// that a pipeline reading it never stops for a missing channel.
#define GST_TYPE_TERNBOX_SRC (gst_ternbox_src_get_type())
G_DECLARE_FINAL_TYPE(GstTernBoxSrc, gst_ternbox_src, GST, TERNBOX_SRC, GstPushSrc)

G_END_DECLS
