#pragma once

#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS

// A live camera source: offers the caps it is given and produces a fixed picture (top half
// red, bottom half blue) at the negotiated rate.
#define TERNBOX_TYPE_TEST_CAM_SRC (ternbox_test_cam_src_get_type())
G_DECLARE_FINAL_TYPE(TernboxTestCamSrc, ternbox_test_cam_src, TERNBOX, TEST_CAM_SRC, GstPushSrc)

// Makes every running source of the camera |name| end its stream with an error.
void ternbox_test_cam_src_unplug(const char* name);

G_END_DECLS
