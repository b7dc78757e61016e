/*
 * Records PCM audio from a GStreamer source into a ring of fixed-size blocks and hands each full
 * block to a receiver. Open builds a source, audioconvert, audioresample and appsink pipeline
 * whose caps match the stored WAVEFORMATEX and prerolls it to paused. The appsink callback runs on
 * the recording thread and feeds record, which fills the head block of the queue and, once full,
 * passes it on and requeues it unless stop is set. Format and buffer size change only while
 * closed; Start queues blocks and plays, Stop pauses and empties the queue, Close tears down and
 * frees the blocks.
 */
#include "mediapump/WaveAudioIn.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "DebugOutput.h"
#include "GstDevices.h"
#include "GstHandles.h"
#include "ISimplyCallBack.h"

namespace {

// Maps the bit depth to a raw audio format name: 8-bit samples are unsigned, wider ones signed
// little-endian; any other depth gives null, which makes openDevice fail.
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
mp::ElementPtr defaultSource(const GstDeviceList& devices) {
    // Reads each device's is-default flag; a device without properties counts as not default.
    for (size_t i = 0; i < devices.size(); ++i) {
        const mp::StructurePtr props = mp::adopt(gst_device_get_properties(devices.at(i)));
        gboolean isDefault = FALSE;
        if (props) {
            gst_structure_get_boolean(props.get(), "is-default", &isDefault);
        }
        if (isDefault) {
            return mp::adopt(gst_device_create_element(devices.at(i), nullptr));
        }
    }
    if (devices.size() > 0) {
        return mp::adopt(gst_device_create_element(devices.at(0), nullptr));
    }
    return mp::adopt(gst_element_factory_make("autoaudiosrc", nullptr));
}

}  // namespace

// Internal to the library, although nested in an exported class.
struct __attribute__((visibility("hidden"))) WaveAudioIn::Private {
    explicit Private(WaveAudioIn* owner) : owner(owner) {}

    WaveAudioIn* owner;
    // It can change only while closed, and Close frees the blocks, so the blocks the next Start
    // allocates always have this size.
    int bufferSize = kBufferSize;
    mp::ElementPtr pipeline;  // the open device
    DWORD deviceId = WAVE_MAPPER;
    WAVEFORMATEX format{};
    // Read by the recording thread: while set, delivered buffers are not given back.
    std::atomic<bool> stop{true};

    // The ring: buffers handed to the device, in the order they fill.
    std::mutex lock;
    // queue is a circular FIFO of block indices starting at queueHead with queueCount entries;
    // queuedBlocks marks the blocks in it so none is queued twice, and filled counts the bytes
    // already written into the head block.
    std::vector<std::vector<unsigned char>> blocks;
    bool queuedBlocks[kBufferCount] = {};
    int queue[kBufferCount] = {};
    int queueHead = 0;
    int queueCount = 0;
    long filled = 0;

    bool openDevice(mp::ElementPtr source);
    bool queueBuffers();
    void resetDevice(GstState state);
    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer self);
    void record(const unsigned char* data, long length);
};

bool WaveAudioIn::Private::openDevice(mp::ElementPtr source) {
    const char* sample = sampleFormat(format.wBitsPerSample);
    // Only PCM with a supported depth and nonzero channels and rate is accepted; the caps below
    // make the converter and resampler produce that format from whatever the device gives.
    if (!source || sample == nullptr || format.wFormatTag != WAVE_FORMAT_PCM ||
        format.nChannels == 0 || format.nSamplesPerSec == 0) {
        return false;
    }
    mp::ElementPtr bin = mp::adopt(gst_pipeline_new(nullptr));
    const mp::ElementPtr convert = mp::adopt(gst_element_factory_make("audioconvert", nullptr));
    const mp::ElementPtr resample = mp::adopt(gst_element_factory_make("audioresample", nullptr));
    const mp::ElementPtr sink = mp::adopt(gst_element_factory_make("appsink", nullptr));
    if (!bin || !convert || !resample || !sink) {
        return false;
    }
    const mp::CapsPtr caps = mp::adopt(
        gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, sample, "layout", G_TYPE_STRING,
                            "interleaved", "rate", G_TYPE_INT, int(format.nSamplesPerSec),
                            "channels", G_TYPE_INT, int(format.nChannels), nullptr));
    // With sync off the sink hands samples over as they arrive instead of waiting on the pipeline
    // clock, and without a last sample it keeps no extra reference to one.
    g_object_set(sink.get(), "caps", caps.get(), "sync", FALSE, "enable-last-sample", FALSE,
                 nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Private::onNewSample;
    // The callback gets this Private as user data, so the pipeline must be gone before Private is;
    // Close, run from the destructor, resets it first.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, this, nullptr);
    gst_bin_add_many(GST_BIN(bin.get()), source.get(), convert.get(), resample.get(), sink.get(),
                     nullptr);
    // Going to paused checks that the device can start; on failure the pipeline is taken to null
    // and pipeline is never set, so IsOpen stays false.
    if (!gst_element_link_many(source.get(), convert.get(), resample.get(), sink.get(), nullptr) ||
        gst_element_set_state(bin.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(bin.get(), GST_STATE_NULL);
        return false;
    }
    pipeline = std::move(bin);
    return true;
}

// Appends each unqueued block, in index order, at slot (queueHead + queueCount) mod kBufferCount;
// for example a head of 3 and a count of 2 with four blocks puts the next one in slot 1.
bool WaveAudioIn::Private::queueBuffers() {
    std::lock_guard guard(lock);
    if (blocks.empty()) {
        blocks.assign(kBufferCount, std::vector<unsigned char>(size_t(bufferSize)));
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
    gst_element_set_state(pipeline.get(), state);
    std::lock_guard guard(lock);
    // Empties the queue and drops any partly filled block, so the next Start requeues every block
    // from index 0 and writes from the start of the first.
    for (bool& queued : queuedBlocks) {
        queued = false;
    }
    queueHead = 0;
    queueCount = 0;
    filled = 0;
}

GstFlowReturn WaveAudioIn::Private::onNewSample(GstAppSink* sink, gpointer self) {
    const mp::SamplePtr sample = mp::adopt(gst_app_sink_pull_sample(sink));
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr;
    GstMapInfo map;
    if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        static_cast<Private*>(self)->record(map.data, long(map.size));
        gst_buffer_unmap(buffer, &map);
    }
    return GST_FLOW_OK;
}

void WaveAudioIn::Private::record(const unsigned char* data, long length) {
    std::unique_lock guard(lock);
    while (length > 0 && queueCount > 0) {
        const int index = queue[queueHead];
        unsigned char* block = blocks[size_t(index)].data();
        // Copies only what fits in the head block: with a 4096-byte block holding 4000 bytes and
        // 300 arriving, 96 complete it and the other 204 go to the next block on the next pass, or
        // are dropped if none is queued.
        const long take = std::min<long>(length, bufferSize - filled);
        std::memcpy(block + filled, data, size_t(take));
        filled += take;
        data += take;
        length -= take;
        if (filled < bufferSize) {
            break;
        }
        // A full buffer: hand it over, then give it back to the device unless stopping.
        queueHead = (queueHead + 1) % kBufferCount;
        --queueCount;
        queuedBlocks[index] = false;
        filled = 0;
        // The lock is released while the receiver runs, so other calls needing it are not held up
        // by the receiver.
        guard.unlock();
        // Read as the owner may store it while recording (see |receiver|).
        ISimplyCallBack* receiver =
            std::atomic_ref<ISimplyCallBack*>(owner->receiver).load(std::memory_order_acquire);
        if (receiver != nullptr) {
            receiver->OnSimplyCallBack(CB_TYPE_WAVE_DATA, block, bufferSize);
        }
        guard.lock();
        // Rechecked after relocking: stop may have been set, queueBuffers may already have
        // requeued the block, and Close may have freed the blocks.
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

// Stops the recording thread before the buffers go.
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
    // Bytes per frame, rounded: two 16-bit channels give 4, and at 44100 Hz that makes 176400
    // bytes per second.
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

bool WaveAudioIn::SetBufferSize(int bytes) {
    if (IsOpen() || bytes <= 0) {
        return false;
    }
    d->bufferSize = bytes;
    return true;
}

int WaveAudioIn::BufferSize() const {
    return d->bufferSize;
}

bool WaveAudioIn::Open(DWORD deviceId) {
    if (IsOpen()) {
        return true;
    }
    d->deviceId = deviceId;
    GstDeviceList devices("Audio/Source");
    mp::ElementPtr source;
    // WAVE_MAPPER picks the default device; an id past the end of the list leaves source empty,
    // which openDevice rejects.
    if (deviceId == WAVE_MAPPER) {
        source = defaultSource(devices);
    } else if (deviceId < devices.size()) {
        source = mp::adopt(gst_device_create_element(devices.at(deviceId), nullptr));
    }
    if (!d->openDevice(std::move(source))) {
        debugOutput("WaveAudioIn->Open: device %u cannot be opened\n", deviceId);
        return false;
    }
    return true;
}

bool WaveAudioIn::Open(const std::string& deviceName) {
    GstDeviceList devices("Audio/Source");
    for (size_t i = 0; i < devices.size(); ++i) {
        // A matching name returns true while already open, without reopening or checking which
        // device is open; an unknown name returns false either way.
        if (devices.name(i) == deviceName) {
            if (IsOpen()) {
                return true;
            }
            d->deviceId = DWORD(i);
            return d->openDevice(mp::adopt(gst_device_create_element(devices.at(i), nullptr)));
        }
    }
    return false;
}

bool WaveAudioIn::Start() {
    if (!IsOpen()) {
        return false;
    }
    // stop is cleared before the blocks are queued so the recording thread requeues each block it
    // delivers.
    d->stop = false;
    if (!d->queueBuffers()) {
        return false;
    }
    return gst_element_set_state(d->pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

bool WaveAudioIn::Pause() {
    if (!IsOpen()) {
        return true;
    }
    // Unlike Stop, pausing keeps the queue and the partial block, so playing again continues into
    // the same block.
    return gst_element_set_state(d->pipeline.get(), GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

bool WaveAudioIn::Stop() {
    if (!IsOpen()) {
        return false;
    }
    // stop is set before the reset so a block delivered meanwhile is not requeued.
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
        d->pipeline.reset();
    }
    {
        // The blocks are freed under the lock even when closed, so the next Start allocates them
        // at the current buffer size.
        std::lock_guard guard(d->lock);
        d->blocks.clear();
    }
    return true;
}

bool WaveAudioIn::IsOpen() const {
    return bool(d->pipeline);
}
