/*
 * Tests CNullVideoRenderer, which hands each picture to an ISimplyCallBack as a NullRendererFrame
 * of 4-byte pixels fitted into a box. play links videotestsrc, a capsfilter and the renderer's
 * element, then runs the pipeline until EOS while collecting any "mediapump-video-size" element
 * messages. Afterwards it takes the element back out, so one renderer can be played several times.
 * The tests compare YV12 with I420, check aspect fitting and vertical flipping, check refusal of
 * YUY2, and check that only a later change of size is reported.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "GstDevices.h"
#include "ISimplyCallBack.h"
#include "filters/CNullVideoRenderer.h"

namespace {

class CopyReceiver : public ISimplyCallBack {
public:
    // Accepts only callback type 0x8001 with a payload the size of NullRendererFrame, and keeps
    // its own copy of the pixel bytes.
    void OnSimplyCallBack(int type, unsigned char* data, long size) override {
        std::lock_guard lock(lock_);
        if (type == 0x8001 && size == long(sizeof(NullRendererFrame))) {
            frame = *reinterpret_cast<const NullRendererFrame*>(data);
            pixels.assign(frame.pixels, frame.pixels + frame.size);
            ++count;
        }
    }
    std::mutex lock_;
    NullRendererFrame frame{};
    std::vector<unsigned char> pixels;
    int count = 0;
};

// Plays |buffers| test pictures of |caps| into the renderer and waits for the end; a size
// change the renderer reports lands in |reported| as width and height.
void play(CNullVideoRenderer& renderer, const char* caps, int buffers = 1,
          std::pair<int, int>* reported = nullptr) {
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    // num-buffers makes the source end with EOS after that many pictures; pattern 0 is the colour
    // bars.
    g_object_set(source, "num-buffers", buffers, "pattern", 0, nullptr);
    GstCaps* c = gst_caps_from_string(caps);
    g_object_set(filter, "caps", c, nullptr);
    gst_caps_unref(c);
    gst_bin_add_many(GST_BIN(pipeline), source, filter, renderer.element(), nullptr);
    ASSERT_TRUE(gst_element_link_many(source, filter, renderer.element(), nullptr));
    // With sync off, pictures are rendered as soon as they arrive instead of on the clock.
    g_object_set(renderer.element(), "sync", FALSE, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = nullptr;
    // Element messages are consumed and the loop continues; it stops at EOS, at an error, or after
    // 20 seconds with nothing, which returns null.
    while ((end = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                             GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR |
                                                            GST_MESSAGE_ELEMENT))) != nullptr &&
           GST_MESSAGE_TYPE(end) == GST_MESSAGE_ELEMENT) {
        const GstStructure* s = gst_message_get_structure(end);
        if (reported != nullptr && gst_structure_has_name(s, "mediapump-video-size")) {
            gst_structure_get_int(s, "width", &reported->first);
            gst_structure_get_int(s, "height", &reported->second);
        }
        gst_message_unref(end);
    }
    // A null here means the 20-second wait ran out.
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
    gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    // The renderer's element is taken out before the pipeline is released, so a later play call
    // can add it to a new pipeline.
    gst_bin_remove(GST_BIN(pipeline), renderer.element());
    gst_object_unref(pipeline);
}

class CNullVideoRendererTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ensureGstreamer()); }
};

TEST_F(CNullVideoRendererTest, Yv12GivesTheSameColoursAsI420) {
    CopyReceiver yv12;
    CopyReceiver i420;
    {
        CNullVideoRenderer renderer("yv12");
        renderer.SetCallBack(&yv12, 0x8001, 64, 48);
        play(renderer, "video/x-raw,format=YV12,width=64,height=48");
    }
    {
        CNullVideoRenderer renderer("i420");
        renderer.SetCallBack(&i420, 0x8001, 64, 48);
        play(renderer, "video/x-raw,format=I420,width=64,height=48");
    }
    ASSERT_GE(yv12.count, 1);
    // 64 * 48 pixels at 4 bytes each is 12288 bytes.
    ASSERT_EQ(yv12.pixels.size(), 64u * 48 * 4);
    ASSERT_EQ(yv12.pixels.size(), i420.pixels.size());
    int worst = 0;
    for (size_t i = 0; i < yv12.pixels.size(); ++i) {
        worst = std::max(worst, std::abs(int(yv12.pixels[i]) - int(i420.pixels[i])));
    }
    // Any byte may differ by at most 2 between the two inputs.
    EXPECT_LE(worst, 2);
    // The colour bars differ across the picture: the comparison is not of two flat pictures.
    EXPECT_NE(yv12.pixels[0 * 4 + 2], yv12.pixels[40 * 4 + 2]);
}

TEST_F(CNullVideoRendererTest, FitsTheBoxToTheAspectAndFlipsTopDownPictures) {
    struct Case {
        const char* caps;
        int boxWidth, boxHeight, width, height;
    };
    // 1280x720 in 640x480 keeps the full width, giving 640 x 720*640/1280 = 360. 320x240 in
    // 640x360 keeps the full height, giving 480 x 360. 200x100 in 100x100 gives 100 x 50.
    const Case cases[] = {
        {"video/x-raw,format=NV12,width=1280,height=720", 640, 480, 640, -360},
        {"video/x-raw,format=I420,width=320,height=240", 640, 360, 480, -360},
        {"video/x-raw,format=BGRx,width=320,height=240", 320, 240, 320, -240},
        {"video/x-raw,format=BGRA,width=200,height=100", 100, 100, 100, -50},
    };
    for (const Case& c : cases) {
        CopyReceiver receiver;
        CNullVideoRenderer renderer("fit");
        renderer.SetCallBack(&receiver, 0x8001, c.boxWidth, c.boxHeight);
        play(renderer, c.caps);
        ASSERT_GE(receiver.count, 1) << c.caps;
        EXPECT_EQ(receiver.frame.width, c.width) << c.caps;
        EXPECT_EQ(receiver.frame.height, c.height) << c.caps;
        // The size is width times height times 4 bytes, taken as positive.
        EXPECT_EQ(receiver.frame.size, c.width * -c.height * 4) << c.caps;
        EXPECT_EQ(receiver.frame.marker, 1);
    }
}

TEST_F(CNullVideoRendererTest, RefusesYuy2AndTakesANewBoxFromTheNextPicture) {
    CNullVideoRenderer renderer("refuse");
    GstCaps* yuy2 = gst_caps_from_string("video/x-raw,format=YUY2,width=64,height=48");
    // Both the direct check and the offered caps refuse YUY2, so negotiation cannot pick it.
    EXPECT_FALSE(renderer.CheckMediaType(yuy2));
    gst_caps_unref(yuy2);
    GstCaps* offered = CNullVideoRenderer::AcceptedCaps();
    GstCaps* yuy2Any = gst_caps_from_string("video/x-raw,format=YUY2");
    EXPECT_FALSE(gst_caps_can_intersect(offered, yuy2Any));
    gst_caps_unref(yuy2Any);
    gst_caps_unref(offered);

    CopyReceiver first;
    renderer.SetCallBack(&first, 0x8001, 160, 120);
    play(renderer, "video/x-raw,format=I420,width=320,height=240");
    EXPECT_EQ(first.frame.width, 160);
    CopyReceiver second;
    // A new SetCallBack replaces both the receiver and the box; 320x240 in 80x60 fills it exactly.
    renderer.SetCallBack(&second, 0x8001, 80, 60);
    play(renderer, "video/x-raw,format=I420,width=320,height=240");
    EXPECT_EQ(second.frame.width, 80);
    EXPECT_EQ(second.frame.height, -60);
}

TEST_F(CNullVideoRendererTest, ReportsALaterPictureOfAnotherSizeOnly) {
    CopyReceiver receiver;
    CNullVideoRenderer renderer("resize");
    renderer.SetCallBack(&receiver, 0x8001, 320, 240);
    std::pair<int, int> reported{0, 0};
    play(renderer, "video/x-raw,format=I420,width=320,height=240", 1, &reported);
    // reported starts at 0,0 and stays there unless a size message arrives.
    EXPECT_EQ(reported, std::make_pair(0, 0)) << "the first size is no change";
    play(renderer, "video/x-raw,format=I420,width=320,height=240", 1, &reported);
    EXPECT_EQ(reported, std::make_pair(0, 0));
    // A 160x90 picture differs from the 320x240 seen before, so it is reported. Fitted into the
    // 320x240 box at 16:9, it becomes 320 x 180, stored as height -180.
    play(renderer, "video/x-raw,format=I420,width=160,height=90", 1, &reported);
    EXPECT_EQ(reported, std::make_pair(160, 90));
    EXPECT_EQ(receiver.frame.width, 320);
    EXPECT_EQ(receiver.frame.height, -180);
}

}  // namespace
