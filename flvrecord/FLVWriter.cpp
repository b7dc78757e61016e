/*
 * Turns encoded AVC and AAC frames into FLV tags, written to an open file, passed to a tag sink,
 * or both. buildBody first packs each frame into body_. writeFileTag then adds the previous tag
 * size and tag header, while the sink gets the same body with an absolute timestamp.
 * setVideoConfig and setAudioConfig store codec configuration and send it to the sink at once. The
 * file receives it as sequence-header tags before its first frames. The file starts at a video
 * keyframe and its timestamps count from a base time.
 */
#include "FLVWriter.h"

#include <algorithm>

#include "BigEndian.h"
#include "FLVIO.h"
#include "flvrecord/FlvTagSink.h"

namespace {

constexpr int TagAudio = 8;
constexpr int TagVideo = 9;

// Length of the start code at |p| (3 or 4), or 0.
int startCodeAt(const std::uint8_t* p, const std::uint8_t* end) {
    // The three-byte test runs first; 00 00 00 01 fails it and matches the four-byte form.
    if (end - p >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1)
        return 3;
    if (end - p >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1)
        return 4;
    return 0;
}

// Calls |fn(nal, size)| for every NAL unit of an Annex-B access unit that begins with a start
// code. Zero bytes before a start code belong to the byte stream, not to the NAL unit.
template <typename Fn>
void forEachNal(const std::uint8_t* data, int size, Fn&& fn) {
    const std::uint8_t* end = data + size;
    const std::uint8_t* p = data + startCodeAt(data, end);
    // Each pass finds the next 00 00 01 or the end, and the NAL unit runs up to it less any
    // trailing zero bytes. So in A 00 00 00 01 B, the zero before the three-byte code is cut from
    // A.
    while (p < end) {
        const std::uint8_t* q = p;
        while (q + 3 <= end && !(q[0] == 0 && q[1] == 0 && q[2] == 1))
            ++q;
        const std::uint8_t* next = q + 3 <= end ? q + 3 : end;
        if (q + 3 > end)
            q = end;
        const std::uint8_t* nalEnd = q;
        while (nalEnd > p && nalEnd[-1] == 0)
            --nalEnd;
        // Empty units, such as between two adjacent start codes, are skipped.
        if (nalEnd > p)
            fn(p, int(nalEnd - p));
        p = next;
    }
}

}  // namespace

void FLVWriter::setVideoConfig(int size, const std::uint8_t* bytes) {
    videoConfig_.set(size, bytes);
    sendSequenceHeader(true);
}

void FLVWriter::setAudioConfig(int size, const std::uint8_t* bytes) {
    audioConfig_.set(size, bytes);
    sendSequenceHeader(false);
}

int FLVWriter::writeHeader() {
    if (!io_)
        return 0;
    // The header is always written at offset 0, so a second call rewrites it in place.
    io_->seek(0);
    std::uint8_t header[9] = {'F', 'L', 'V', 0x01, 0, 0, 0, 0, 9};
    // The flags byte is 0x01 for video and 0x04 for audio, 0x05 with both. The last byte is the
    // header length, 9.
    header[4] = std::uint8_t((videoCodecId_ != -1 ? 0x01 : 0) | (audioCodecId_ != -1 ? 0x04 : 0));
    io_->write(header, sizeof header);
    return 0;
}

std::vector<std::uint8_t> FLVWriter::avcDecoderConfigurationRecord(const ExtraData& videoConfig) {
    const std::uint8_t* b = videoConfig.bytes();
    const int size = videoConfig.size();
    if (size < 2)
        return {};
    // The input is a 2-byte length and SPS, then a 2-byte length and PPS. For example, l1 = 4
    // needs at least 8 bytes before the PPS length is read.
    const int l1 = (b[0] << 8) | b[1];
    // The SPS must hold at least its header and the three profile/level bytes.
    if (l1 < 4 || 2 + l1 + 2 > size)
        return {};
    const int l2 = (b[2 + l1] << 8) | b[3 + l1];
    if (l2 < 1 || 4 + l1 + l2 > size)
        return {};
    std::vector<std::uint8_t> record;
    record.reserve(size_t(l1 + l2 + 11));
    // This writes version 1, then the profile, compatibility and level bytes that follow the SPS's
    // one-byte header. Then come 0xFF for 4-byte NAL lengths and 0xE1 for one SPS. The reserve
    // counts these 6 bytes, both length fields, the SPS, the PPS count byte and the PPS.
    record.insert(record.end(), {0x01, b[3], b[4], b[5], 0xFF, 0xE1});
    record.insert(record.end(), b, b + 2 + l1);
    record.push_back(0x01);
    record.insert(record.end(), b + 2 + l1, b + 4 + l1 + l2);
    return record;
}

void FLVWriter::writeTag(int tagType, std::int64_t timestampMs,
                         const std::vector<std::uint8_t>& body) {
    std::uint8_t head[4 + 11];
    // Each tag is preceded by the size of the previous one, so the first tag gets 0.
    putU32(head, prevTagSize_);
    head[4] = std::uint8_t(tagType);
    const auto dataSize = std::uint32_t(body.size());
    putU24(head + 5, dataSize);
    // The millisecond timestamp is split into its low 24 bits and an extension byte: 0x01234567
    // becomes 234567 then 01.
    const auto ts = std::uint32_t(timestampMs);
    putU24(head + 8, ts & 0xFFFFFF);
    head[11] = std::uint8_t(ts >> 24);
    putU24(head + 12, 0);
    io_->write(head, sizeof head);
    io_->write(body.data(), std::int64_t(body.size()));
    prevTagSize_ = dataSize + 11;
}

std::vector<std::uint8_t> FLVWriter::sequenceHeaderBody(bool video) const {
    std::vector<std::uint8_t> body;
    if (video) {
        const std::vector<std::uint8_t> record = avcDecoderConfigurationRecord(videoConfig_);
        if (record.empty())
            return body;
        // 0x17 is a keyframe AVC tag, 0x00 marks a sequence header, and the three zero bytes are
        // its composition time.
        body = {0x17, 0x00, 0, 0, 0};
        body.insert(body.end(), record.begin(), record.end());
    } else if (audioConfig_.size() > 0) {
        // 0xAF is AAC, 44 kHz, 16-bit, stereo; 0x00 marks an AAC sequence header.
        body = {0xAF, 0x00};
        body.insert(body.end(), audioConfig_.bytes(), audioConfig_.bytes() + audioConfig_.size());
    }
    return body;
}

void FLVWriter::writeSequenceHeader(bool video) {
    // Sequence headers are written only for the AVC and AAC codec ids.
    if (video ? videoCodecId_ != VideoCodecAvc : audioCodecId_ != AudioCodecAac)
        return;
    const std::vector<std::uint8_t> body = sequenceHeaderBody(video);
    if (!body.empty())
        writeTag(video ? TagVideo : TagAudio, 0, body);
}

void FLVWriter::sendSequenceHeader(bool video) {
    if (!sink_)
        return;
    const std::vector<std::uint8_t> body = sequenceHeaderBody(video);
    if (body.empty())
        return;
    FlvTag tag;
    tag.type = video ? TagVideo : TagAudio;
    tag.data = body.data();
    tag.size = int(body.size());
    tag.keyframe = video;
    tag.sequenceHeader = true;
    sink_->onFlvTag(tag);
}

void FLVWriter::setTagSink(FlvTagSink* sink) {
    sink_ = sink;
    // A sink attached late still gets the stored configuration before any frame.
    sendSequenceHeader(true);
    sendSequenceHeader(false);
}

int FLVWriter::writeVideo(const std::uint8_t* data, int size, bool keyframe, std::int64_t time,
                          std::int64_t nextTime) {
    CMuxInterPacket packet;
    packet.data = data;
    packet.size = size;
    packet.keyframe = keyframe;
    packet.time = time;
    packet.nextTime = nextTime;
    return writePacket(packet, true);
}

int FLVWriter::writeAudio(const std::uint8_t* data, int size, std::int64_t time) {
    CMuxInterPacket packet;
    packet.data = data;
    packet.size = size;
    packet.time = time;
    return writePacket(packet, false);
}

void FLVWriter::setTimeBase(std::int64_t time) {
    // The time is in 100-ns units: for example, 12,345,678 gives a base of 1234 ms.
    baseMs_ = time / 10000;
    baseSet_ = true;
}

int FLVWriter::writePacket(const CMuxInterPacket& packet, bool video) {
    if (!io_ && !sink_)
        return 0;
    // A frame of a stream whose codec id is unset is refused with -1, and a frame without data is
    // ignored with 0.
    if ((video ? videoCodecId_ : audioCodecId_) == -1)
        return -1;
    if (!packet.data || packet.size <= 0)
        return 0;
    buildBody(packet, video);
    if (io_)
        writeFileTag(packet, video);
    if (sink_) {
        FlvTag tag;
        tag.type = video ? TagVideo : TagAudio;
        // The sink gets the recorder's time in milliseconds, not counted from the file's base.
        tag.timeMs = packet.time / 10000;
        tag.data = body_.data();
        tag.size = int(body_.size());
        tag.keyframe = video && packet.keyframe;
        sink_->onFlvTag(tag);
    }
    return 0;
}

void FLVWriter::buildBody(const CMuxInterPacket& packet, bool video) {
    body_.clear();
    if (!video) {
        // 0xAE differs only in the channel bit, for mono; 0x01 marks raw AAC data.
        body_.push_back(std::uint8_t(audioChannels_ == 2 ? 0xAF : 0xAE));
        body_.push_back(0x01);
        body_.insert(body_.end(), packet.data, packet.data + packet.size);
        return;
    }
    // The composition time is one frame interval: the next frame's time less this one's.
    const std::int32_t cts =
        std::max<std::int32_t>(0, std::int32_t(packet.nextTime / 10000 - packet.time / 10000));
    body_.resize(5);
    body_[0] = std::uint8_t(packet.keyframe ? 0x17 : 0x27);
    body_[1] = 0x01;
    putU24(body_.data() + 2, std::uint32_t(cts));
    // Data without a leading start code is copied unchanged. Otherwise each NAL unit gets a 4-byte
    // length prefix, matching the 0xFF in the configuration record.
    if (startCodeAt(packet.data, packet.data + packet.size) == 0) {
        body_.insert(body_.end(), packet.data, packet.data + packet.size);
        return;
    }
    forEachNal(packet.data, packet.size, [&](const std::uint8_t* nal, int n) {
        std::uint8_t length[4];
        putU32(length, std::uint32_t(n));
        body_.insert(body_.end(), length, length + 4);
        body_.insert(body_.end(), nal, nal + n);
    });
}

void FLVWriter::writeFileTag(const CMuxInterPacket& packet, bool video) {
    // Until a keyframe reaches the file, other video frames are dropped, so playback begins on a
    // frame that decodes alone.
    if (video && fileWaitsForKeyFrame_ && !packet.keyframe)
        return;
    const std::int64_t ms = packet.time / 10000;
    // The first frame to reach the file, audio or video, fixes the base time unless setTimeBase
    // already did. It is also preceded by the video sequence header.
    if (firstPacket_) {
        firstPacket_ = false;
        if (!baseSet_)
            baseMs_ = ms;
        writeSequenceHeader(true);
    }
    // The audio sequence header is written once, just before the first audio frame.
    if (!video && !audioConfigWritten_) {
        audioConfigWritten_ = true;
        writeSequenceHeader(false);
    }
    const std::int64_t rel = ms - baseMs_;
    // Frames earlier than the base are dropped; a keyframe dropped here leaves the file still
    // waiting for one.
    if (rel < 0)
        return;
    if (video)
        fileWaitsForKeyFrame_ = false;
    writeTag(video ? TagVideo : TagAudio, rel, body_);
}

int FLVWriter::finish() {
    if (!io_)
        return 0;
    std::uint8_t last[4];
    // The trailing previous-tag size closes the last tag.
    putU32(last, prevTagSize_);
    io_->write(last, 4);
    io_->close();
    return 0;
}

void FLVWriter::closeFile() {
    finish();
    clearFileState();
}

// Forgets the file and its timing but keeps the codec ids, stored configurations and sink, so a
// new file can follow.
void FLVWriter::clearFileState() {
    io_ = nullptr;
    prevTagSize_ = 0;
    baseMs_ = 0;
    baseSet_ = false;
    firstPacket_ = true;
    audioConfigWritten_ = false;
    fileWaitsForKeyFrame_ = true;
}

// Also clears the codec ids, so with a sink still attached every frame is refused until they are
// set again.
void FLVWriter::reset() {
    clearFileState();
    videoCodecId_ = -1;
    audioCodecId_ = -1;
    audioChannels_ = 0;
}
