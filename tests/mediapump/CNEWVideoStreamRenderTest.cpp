/*
 * Checks CNEWVideoStreamRender's mapping from GStreamer caps to VideoMediaType. Each case names
 * the expected subtype and whether CheckMediaType accepts it; only the three uncompressed RGB
 * layouts (BGR, BGRx, BGRA) are accepted. AcceptedCaps must agree case by case, and heights come
 * back negative for top-down pictures.
 */
#include <gtest/gtest.h>

#include "GstDevices.h"
#include "filters/CNEWVideoStreamRender.h"

namespace {

struct TypeCase {
    const char* caps;
    VideoSubtype subtype;
    bool accepted;
};

// gtest calls this to show a parameter by its caps string in test names and failure messages.
void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.caps;
}

class RendererMediaType : public ::testing::TestWithParam<TypeCase> {
protected:
    // Runs once, before any caps are parsed in the suite.
    static void SetUpTestSuite() { ASSERT_TRUE(ensureGstreamer()); }
};

TEST_P(RendererMediaType, AcceptsUncompressedRgbOnly) {
    const TypeCase& c = GetParam();
    GstCaps* caps = gst_caps_from_string(c.caps);
    ASSERT_NE(caps, nullptr);
    VideoMediaType type;
    ASSERT_TRUE(CNEWVideoStreamRender::MediaTypeFromCaps(caps, &type));
    EXPECT_EQ(type.subtype, c.subtype);
    EXPECT_EQ(type.width, 320);
    EXPECT_EQ(type.height, -240) << "GStreamer pictures are top-down";
    EXPECT_EQ(CNEWVideoStreamRender::CheckMediaType(type), c.accepted);
    // The appsink's own caps say the same, so the converter is put in front of it.
    GstCaps* accepted = CNEWVideoStreamRender::AcceptedCaps();
    // The caller owns the caps AcceptedCaps returns and unrefs them.
    EXPECT_EQ(bool(gst_caps_can_intersect(accepted, caps)), c.accepted);
    gst_caps_unref(accepted);
    gst_caps_unref(caps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RendererMediaType,
    ::testing::Values(
        TypeCase{"video/x-raw,format=BGR,width=320,height=240", VideoSubtype::RGB24, true},
        TypeCase{"video/x-raw,format=BGRx,width=320,height=240", VideoSubtype::RGB32, true},
        TypeCase{"video/x-raw,format=BGRA,width=320,height=240", VideoSubtype::ARGB32, true},
        TypeCase{"video/x-raw,format=YUY2,width=320,height=240", VideoSubtype::YUY2, false},
        TypeCase{"video/x-raw,format=I420,width=320,height=240", VideoSubtype::Other, false},
        TypeCase{"video/x-raw,format=RGB16,width=320,height=240", VideoSubtype::RGB565, false},
        TypeCase{"image/jpeg,width=320,height=240", VideoSubtype::Other, false}));

}  // namespace
