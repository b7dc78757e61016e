#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "CaptureErrorCause.h"
#include "GstHandles.h"
#include "ISimplyCallBack.h"

namespace {

// Runs |description| until it fails and returns its first error message (null if it never
// failed within the time-out). A "|" joins two parts without the link's caps check, so that a
// refused format shows when the stream starts, as with a camera, not when the parts are linked.
mp::MessagePtr firstErrorOf(const std::string& description) {
    const size_t cut = description.find('|');
    const mp::ElementPtr pipeline = mp::adopt(gst_pipeline_new(nullptr));
    GstElement* previous = nullptr;
    for (const std::string& part : {description.substr(0, cut),
                                    cut == std::string::npos ? "" : description.substr(cut + 1)}) {
        if (part.empty()) {
            continue;
        }
        GError* error = nullptr;
        GstElement* bin = gst_parse_bin_from_description(part.c_str(), TRUE, &error);
        if (error != nullptr) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return nullptr;
        }
        gst_bin_add(GST_BIN(pipeline.get()), bin);
        if (previous != nullptr) {
            const mp::PadPtr src = mp::adopt(gst_element_get_static_pad(previous, "src"));
            const mp::PadPtr sink = mp::adopt(gst_element_get_static_pad(bin, "sink"));
            EXPECT_EQ(gst_pad_link_full(src.get(), sink.get(), GST_PAD_LINK_CHECK_NOTHING),
                      GST_PAD_LINK_OK);
        }
        previous = bin;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const mp::BusPtr bus = mp::adopt(gst_element_get_bus(pipeline.get()));
    mp::MessagePtr message = mp::adopt(gst_bus_timed_pop_filtered(
        bus.get(), 20 * GST_SECOND, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (message && GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_ERROR) {
        return nullptr;
    }
    return message;
}

// An error as an element posts it: its domain, code, text and debug line.
mp::MessagePtr errorMessage(GQuark domain, int code, const char* text, const char* debug) {
    GError* error = g_error_new_literal(domain, code, text);
    mp::MessagePtr message = mp::adopt(gst_message_new_error(nullptr, error, debug));
    g_error_free(error);
    return message;
}

class CaptureErrorCauseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

struct PipelineCase {
    const char* name;
    const char* description;
    long cause;
};

class CaptureErrorFromPipeline : public CaptureErrorCauseTest,
                                 public ::testing::WithParamInterface<PipelineCase> {};

TEST_P(CaptureErrorFromPipeline, NamesWhyTheStreamStopped) {
    const mp::MessagePtr message = firstErrorOf(GetParam().description);
    ASSERT_TRUE(message) << "the pipeline did not fail";
    EXPECT_EQ(captureErrorCause(message.get()), GetParam().cause)
        << mp::parseError(message.get()).text() << " / " << mp::parseError(message.get()).debug();
}

INSTANTIATE_TEST_SUITE_P(
    RealPipelines, CaptureErrorFromPipeline,
    ::testing::Values(
        // The source offers only I420, the sink takes only RGB: the negotiation fails.
        PipelineCase{"format_refused",
                     "videotestsrc is-live=true ! capsfilter caps=video/x-raw,format=I420 | "
                     "capsfilter caps=video/x-raw,format=RGB ! fakesink",
                     CAPTURE_ERROR_FORMAT},
        PipelineCase{"missing_device_node", "filesrc location=/nonexistent/ternbox ! fakesink",
                     CAPTURE_ERROR_OTHER},
        // A stream error that is no negotiation: nothing recognises zero bytes.
        PipelineCase{"unknown_stream",
                     "fakesrc num-buffers=1 sizetype=fixed sizemax=64 filltype=zero ! "
                     "decodebin ! fakesink",
                     CAPTURE_ERROR_OTHER}),
    [](const ::testing::TestParamInfo<PipelineCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(CaptureErrorCauseTest, ResourceErrorsNameABusyDevice) {
    const std::string busy = std::string("system error: ") + g_strerror(EBUSY);
    const struct {
        int code;
        const char* debug;
        long cause;
    } cases[] = {
        {GST_RESOURCE_ERROR_BUSY, "", CAPTURE_ERROR_BUSY},
        // An open refused with EBUSY, as a V4L2 source reports it.
        {GST_RESOURCE_ERROR_OPEN_READ_WRITE, busy.c_str(), CAPTURE_ERROR_BUSY},
        {GST_RESOURCE_ERROR_OPEN_READ, busy.c_str(), CAPTURE_ERROR_BUSY},
        {GST_RESOURCE_ERROR_OPEN_READ_WRITE, "system error: Permission denied",
         CAPTURE_ERROR_OTHER},
        {GST_RESOURCE_ERROR_NOT_FOUND, busy.c_str(), CAPTURE_ERROR_OTHER},
        {GST_RESOURCE_ERROR_SETTINGS, "", CAPTURE_ERROR_OTHER},
    };
    for (const auto& c : cases) {
        const mp::MessagePtr message =
            errorMessage(GST_RESOURCE_ERROR, c.code, "Could not open device.", c.debug);
        EXPECT_EQ(captureErrorCause(message.get()), c.cause) << c.code << " " << c.debug;
    }
    const mp::MessagePtr negotiation =
        errorMessage(GST_CORE_ERROR, GST_CORE_ERROR_NEGOTIATION, "not negotiated", nullptr);
    EXPECT_EQ(captureErrorCause(negotiation.get()), CAPTURE_ERROR_FORMAT);
    EXPECT_EQ(captureErrorCause(nullptr), CAPTURE_ERROR_OTHER);
}

}  // namespace
