/*
 * Sorts a capture pipeline's error message into busy, format or other, by its GError domain and
 * code, with text checks as a fallback. A resource that is busy, or an open that failed with the
 * system's EBUSY wording, counts as busy. A negotiation or format error, or a stream error whose
 * details or debug text show a not-negotiated flow, counts as format. Anything else, non-error
 * messages included, is other.
 */
#include "CaptureErrorCause.h"

#include <cerrno>
#include <cstring>

#include "GstHandles.h"
#include "ISimplyCallBack.h"

namespace {

bool mentions(const char* text, const char* part) {
    return text != nullptr && part != nullptr && std::strstr(text, part) != nullptr;
}

// A streaming thread that stopped names its flow return in the message's details.
bool stoppedUnnegotiated(GstMessage* message, const char* debug) {
    // The details stay owned by the message. The flow-return field decides when it is present;
    // otherwise the debug text is searched for the flow's name, "not-negotiated".
    const GstStructure* details = nullptr;
    gst_message_parse_error_details(message, &details);
    int flow = 0;
    if (details != nullptr && gst_structure_get_int(details, "flow-return", &flow)) {
        return flow == GST_FLOW_NOT_NEGOTIATED;
    }
    return mentions(debug, gst_flow_get_name(GST_FLOW_NOT_NEGOTIATED));
}

}  // namespace

long captureErrorCause(GstMessage* message) {
    if (message == nullptr || GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) {
        return CAPTURE_ERROR_OTHER;
    }
    const mp::MessageError error = mp::parseError(message);
    if (!error.error) {
        return CAPTURE_ERROR_OTHER;
    }
    const GQuark domain = error.error->domain;
    const int code = error.error->code;
    if (domain == GST_RESOURCE_ERROR) {
        if (code == GST_RESOURCE_ERROR_BUSY) {
            return CAPTURE_ERROR_BUSY;
        }
        const bool opening = code == GST_RESOURCE_ERROR_OPEN_READ ||
                             code == GST_RESOURCE_ERROR_OPEN_WRITE ||
                             code == GST_RESOURCE_ERROR_OPEN_READ_WRITE;
        // The EBUSY text is matched as this system words it, in both the debug string and the
        // message.
        if (opening && (mentions(error.debug(), g_strerror(EBUSY)) ||
                        mentions(error.text(), g_strerror(EBUSY)))) {
            return CAPTURE_ERROR_BUSY;
        }
        return CAPTURE_ERROR_OTHER;
    }
    if ((domain == GST_CORE_ERROR && code == GST_CORE_ERROR_NEGOTIATION) ||
        (domain == GST_STREAM_ERROR && code == GST_STREAM_ERROR_FORMAT)) {
        return CAPTURE_ERROR_FORMAT;
    }
    if (domain == GST_STREAM_ERROR && stoppedUnnegotiated(message, error.debug())) {
        return CAPTURE_ERROR_FORMAT;
    }
    return CAPTURE_ERROR_OTHER;
}
