/*
 * Wraps one FlvCreator behind a channel-numbered interface: video is channel 1 and audio channel
 * 2, each declared at most once and only before Stop. InitChannels converts a wide path to UTF-8
 * and opens the file, while InitChannelsWithoutFile starts recording for the tag sink alone.
 * InputChannelData routes each buffer by its channel number: video is encoded on the calling
 * thread, and audio is copied into the creator's queue. Stop ends the creator and marks the object
 * stopped; the destructor calls it as well.
 */
#include "flvrecord/RecorderHelper.h"

#include <cstdint>
#include <string>

#include "FlvCreator.h"
#include "WideString.h"

namespace {
constexpr int VideoChannel = 1;
constexpr int AudioChannel = 2;
}  // namespace

struct RecorderHelper::Private {
    bool videoAdded = false;
    int audioId = 0;
    // One object serves one recording: no channel can be declared after Stop.
    bool stopped = false;
    FlvCreator creator;

    int addVideoChannel(int width, int height, int fps, FlvCreator::VideoInput input) {
        if (videoAdded || stopped || !creator.addVideoChannel(width, height, fps, input))
            return -1;
        videoAdded = true;
        return VideoChannel;
    }
};

RecorderHelper::RecorderHelper() : d(std::make_unique<Private>()) {}

RecorderHelper::~RecorderHelper() {
    Stop();
}

int RecorderHelper::AddVideoChannelRgb24(int width, int height, int fps) {
    return d->addVideoChannel(width, height, fps, FlvCreator::VideoInput::Rgb24);
}

int RecorderHelper::AddVideoChannelI420(int width, int height, int fps) {
    return d->addVideoChannel(width, height, fps, FlvCreator::VideoInput::I420);
}

int RecorderHelper::AddAudioChannelPcm(int, int sampleRate, int channels, int bitsPerSample) {
    // A second audio channel, or one declared after Stop, is refused with -1; the first parameter
    // is ignored.
    if (d->audioId != 0 || d->stopped)
        return -1;
    if (!d->creator.addAudioChannel(sampleRate, channels, bitsPerSample))
        return -1;
    d->audioId = AudioChannel;
    return AudioChannel;
}

bool RecorderHelper::InitChannels(const wchar_t* path) {
    std::string utf8;
    // An unconvertible or empty path fails here, so a file-less start goes only through
    // InitChannelsWithoutFile.
    if (!utf8FromWide(path, &utf8) || utf8.empty())
        return false;
    return d->creator.initChannels(utf8);
}

bool RecorderHelper::InitChannelsWithoutFile() {
    return d->creator.initChannels(std::string());
}

void RecorderHelper::CloseFile() {
    d->creator.closeFile();
}

void RecorderHelper::SetTagSink(FlvTagSink* sink) {
    d->creator.setTagSink(sink);
}

void RecorderHelper::RequestKeyFrame() {
    d->creator.requestKeyFrame();
}

bool RecorderHelper::InputChannelData(int channel, const char* data, int size) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    // Other channel numbers are dropped without notice, and the result is true either way: write
    // failures show only through WriteFailed.
    if (channel == VideoChannel)
        d->creator.encodeVideoFrame(bytes, size);
    else if (channel == AudioChannel)
        d->creator.queueAudio(bytes, size);
    return true;
}

bool RecorderHelper::WriteFailed() const {
    return d->creator.writeFailed();
}

void RecorderHelper::Stop() {
    d->creator.stop();
    // Set after the creator stops, so any later Add call returns -1.
    d->stopped = true;
}
