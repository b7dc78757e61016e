// MediaPump builds this file as its exported class. A module that wants its own copy of the class
// compiles it again with WAVE_AUDIO_IN_HEADER naming that module's declaration of it (the class
// body of mediapump/WaveAudioInClass.inc with the module's buffer size) and MEDIAPUMP_NAMESPACE
// naming the namespace in which that declaration puts it.
#ifdef WAVE_AUDIO_IN_HEADER
#include WAVE_AUDIO_IN_HEADER
#else
#include "mediapump/WaveAudioIn.h"
#endif

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "DebugOutput.h"
#include "GstDevices.h"
#include "ISimplyCallBack.h"
#include "MediaPumpNamespace.h"

MEDIAPUMP_NAMESPACE_BEGIN

namespace {

const char* sampleFormat(WORD bitsPerSample) {
    switch (bitsPerSample) {
        case 8:
            return "U8";
        case 16:
            return "S16LE";
        case 24:
            return "S24LE";
        case 32:
            return "S32LE";
        default:
            return nullptr;
    }
}

// The default input: the device the system marks as default, else the first one, else
// whatever source GStreamer picks by itself.
GstElement* defaultSource(const GstDeviceList& devices) {
    for (size_t i = 0; i < devices.size(); ++i) {
        GstStructure* props = gst_device_get_properties(devices.at(i));
        gboolean isDefault = FALSE;
        if (props != nullptr) {
            gst_structure_get_boolean(props, "is-default", &isDefault);
            gst_structure_free(props);
        }
        if (isDefault) {
            return gst_device_create_element(devices.at(i), nullptr);
        }
    }
    if (devices.size() > 0) {
        return gst_device_create_element(devices.at(0), nullptr);
    }
    return gst_element_factory_make("autoaudiosrc", nullptr);
}

}  // namespace

// Internal to the library, although nested in an exported class.
struct __attribute__((visibility("hidden"))) WaveAudioIn::Private {
    explicit Private(WaveAudioIn* owner) : owner(owner) {}

    WaveAudioIn* owner;
    const void* callback = nullptr;
    int callbackType = 0;
    GstElement* pipeline = nullptr;  // the open device
    DWORD deviceId = WAVE_MAPPER;
    WAVEFORMATEX format{};
    // Read by the recording thread: while set, delivered buffers are not given back.
    std::atomic<bool> stop{true};

    // The ring: buffers handed to the device, in the order they fill.
    std::mutex lock;
    std::vector<std::vector<unsigned char>> blocks;
    bool queuedBlocks[kBufferCount] = {};
    int queue[kBufferCount] = {};
    int queueHead = 0;
    int queueCount = 0;
    long filled = 0;

    bool openDevice(GstElement* source);
    bool queueBuffers();
    void resetDevice(GstState state);
    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer self);
    void record(const unsigned char* data, long length);
};

bool WaveAudioIn::Private::openDevice(GstElement* source) {
    const char* sample = sampleFormat(format.wBitsPerSample);
    if (source == nullptr || sample == nullptr || format.wFormatTag != WAVE_FORMAT_PCM ||
        format.nChannels == 0 || format.nSamplesPerSec == 0) {
        if (source != nullptr) {
            gst_object_unref(gst_object_ref_sink(source));
        }
        return false;
    }
    GstElement* bin = gst_pipeline_new(nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (bin == nullptr || convert == nullptr || resample == nullptr || sink == nullptr) {
        for (GstElement* e : {bin, convert, resample, sink, source}) {
            if (e != nullptr) {
                gst_object_unref(gst_object_ref_sink(e));
            }
        }
        return false;
    }
    gst_object_ref_sink(bin);
    GstCaps* caps =
        gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, sample, "layout", G_TYPE_STRING,
                            "interleaved", "rate", G_TYPE_INT, int(format.nSamplesPerSec),
                            "channels", G_TYPE_INT, int(format.nChannels), nullptr);
    g_object_set(sink, "caps", caps, "sync", FALSE, "enable-last-sample", FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Private::onNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_bin_add_many(GST_BIN(bin), source, convert, resample, sink, nullptr);
    if (!gst_element_link_many(source, convert, resample, sink, nullptr) ||
        gst_element_set_state(bin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(bin, GST_STATE_NULL);
        gst_object_unref(bin);
        return false;
    }
    pipeline = bin;
    return true;
}

bool WaveAudioIn::Private::queueBuffers() {
    std::lock_guard guard(lock);
    if (blocks.empty()) {
        blocks.assign(kBufferCount, std::vector<unsigned char>(kBufferSize));
    }
    // Buffers the device returned (after a stop) go back to it as well, so that a new start
    // records again.
    for (int i = 0; i < kBufferCount; ++i) {
        if (!queuedBlocks[i]) {
            queuedBlocks[i] = true;
            queue[(queueHead + queueCount) % kBufferCount] = i;
            ++queueCount;
        }
    }
    return true;
}

void WaveAudioIn::Private::resetDevice(GstState state) {
    // The state change returns only once the recording thread has left the sink, so no buffer
    // is delivered after it.
    gst_element_set_state(pipeline, state);
    std::lock_guard guard(lock);
    for (bool& queued : queuedBlocks) {
        queued = false;
    }
    queueHead = 0;
    queueCount = 0;
    filled = 0;
}

GstFlowReturn WaveAudioIn::Private::onNewSample(GstAppSink* sink, gpointer self) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr) {
        return GST_FLOW_OK;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        static_cast<Private*>(self)->record(map.data, long(map.size));
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void WaveAudioIn::Private::record(const unsigned char* data, long length) {
    std::unique_lock guard(lock);
    while (length > 0 && queueCount > 0) {
        const int index = queue[queueHead];
        unsigned char* block = blocks[size_t(index)].data();
        const long take = std::min<long>(length, kBufferSize - filled);
        std::memcpy(block + filled, data, size_t(take));
        filled += take;
        data += take;
        length -= take;
        if (filled < kBufferSize) {
            break;
        }
        // A full buffer: hand it over, then give it back to the device unless stopping.
        queueHead = (queueHead + 1) % kBufferCount;
        --queueCount;
        queuedBlocks[index] = false;
        filled = 0;
        guard.unlock();
        // Read as the owner may store it while recording (see |receiver|).
        ISimplyCallBack* receiver =
            std::atomic_ref<ISimplyCallBack*>(owner->receiver).load(std::memory_order_acquire);
        if (receiver != nullptr) {
            receiver->OnSimplyCallBack(CB_TYPE_WAVE_DATA, block, kBufferSize);
        }
        guard.lock();
        if (!stop && !queuedBlocks[index] && !blocks.empty()) {
            queuedBlocks[index] = true;
            queue[(queueHead + queueCount) % kBufferCount] = index;
            ++queueCount;
        }
    }
}

WaveAudioIn::WaveAudioIn(WORD channels, DWORD samplesPerSecond, WORD bitsPerSample)
    : d(std::make_unique<Private>(this)) {
    SetWaveFormat(channels, samplesPerSecond, bitsPerSample);
}

WaveAudioIn::WaveAudioIn(const WAVEFORMATEX& format) : d(std::make_unique<Private>(this)) {
    d->format = format;
}

WaveAudioIn::~WaveAudioIn() {
    Close();
}

bool WaveAudioIn::SetWaveFormat(WORD channels, DWORD samplesPerSecond, WORD bitsPerSample) {
    if (IsOpen()) {
        return false;
    }
    d->format.wFormatTag = WAVE_FORMAT_PCM;
    d->format.nChannels = channels;
    d->format.nSamplesPerSec = samplesPerSecond;
    d->format.wBitsPerSample = bitsPerSample;
    d->format.nBlockAlign = WORD(std::lround(double(channels) * bitsPerSample / 8.0));
    d->format.nAvgBytesPerSec = DWORD(d->format.nBlockAlign) * samplesPerSecond;
    d->format.cbSize = 0;
    return true;
}

bool WaveAudioIn::SetWaveFormat(const WAVEFORMATEX& format) {
    if (IsOpen()) {
        return false;
    }
    d->format = format;
    return true;
}

bool WaveAudioIn::GetWaveFormat(WAVEFORMATEX* format) const {
    if (!IsOpen() || format == nullptr) {
        return false;
    }
    *format = d->format;
    return true;
}

bool WaveAudioIn::SetCallback(const void* callback, int type) {
    if (callback == nullptr || (type != 1 && type != 2)) {
        return false;
    }
    d->callback = callback;
    d->callbackType = type;
    return true;
}

int WaveAudioIn::GetCallbackType() const {
    return d->callbackType;
}

bool WaveAudioIn::Open(DWORD deviceId) {
    if (IsOpen()) {
        return true;
    }
    d->deviceId = deviceId;
    GstDeviceList devices("Audio/Source");
    GstElement* source = nullptr;
    if (deviceId == WAVE_MAPPER) {
        source = defaultSource(devices);
    } else if (deviceId < devices.size()) {
        source = gst_device_create_element(devices.at(deviceId), nullptr);
    }
    if (!d->openDevice(source)) {
        debugOutput("WaveAudioIn->Open: device %u cannot be opened\n", deviceId);
        return false;
    }
    return true;
}

bool WaveAudioIn::Open(const std::string& deviceName) {
    GstDeviceList devices("Audio/Source");
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices.name(i) == deviceName) {
            if (IsOpen()) {
                return true;
            }
            d->deviceId = DWORD(i);
            return d->openDevice(gst_device_create_element(devices.at(i), nullptr));
        }
    }
    return false;
}

bool WaveAudioIn::Start() {
    if (!IsOpen()) {
        return false;
    }
    d->stop = false;
    if (!d->queueBuffers()) {
        return false;
    }
    return gst_element_set_state(d->pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

bool WaveAudioIn::Pause() {
    if (!IsOpen()) {
        return true;
    }
    return gst_element_set_state(d->pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

bool WaveAudioIn::Stop() {
    if (!IsOpen()) {
        return false;
    }
    d->stop = true;
    d->resetDevice(GST_STATE_PAUSED);
    return true;
}

bool WaveAudioIn::Mute(bool mute) {
    if (mute) {
        return Pause();
    }
    return Start();
}

bool WaveAudioIn::Close() {
    if (IsOpen()) {
        d->stop = true;
        d->resetDevice(GST_STATE_NULL);
        gst_object_unref(d->pipeline);
        d->pipeline = nullptr;
    }
    {
        std::lock_guard guard(d->lock);
        d->blocks.clear();
    }
    d->callback = nullptr;
    d->callbackType = 0;
    return true;
}

bool WaveAudioIn::IsOpen() const {
    return d->pipeline != nullptr;
}

MEDIAPUMP_NAMESPACE_END
