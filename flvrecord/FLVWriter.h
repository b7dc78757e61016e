#pragma once

#include <cstdint>
#include <vector>

#include "CMuxInterPacket.h"
#include "ExtraData.h"

class FLVIO;
class FlvTagSink;

// Turns H.264 access units and raw AAC frames into FLV tags, written to the file and handed to
// the tag sink (either may be absent). Not thread-safe: its owner serialises every call.
class FLVWriter {
public:
    static constexpr int VideoCodecAvc = 7;
    static constexpr int AudioCodecAac = 10;

    void setIO(FLVIO* io) { io_ = io; }
    FLVIO* io() const { return io_; }
    void setVideoCodecId(int id) { videoCodecId_ = id; }
    void setAudioCodecId(int id) { audioCodecId_ = id; }
    void setAudioChannels(int channels) { audioChannels_ = channels; }
    // Every tag also goes to |sink| (null: none); the sequence headers made so far go at once.
    void setTagSink(FlvTagSink* sink);
    // Tag timestamps count from |time| (100-ns units), the start of the recording's clock,
    // instead of from the first packet handed in: a key frame stamped at the clock's start is
    // then kept even when a later-stamped audio frame reaches the file before it.
    void setTimeBase(std::int64_t time);

    // |bytes|: (UI16 big-endian length, NAL unit) pairs, all SPS first, then all PPS.
    void setVideoConfig(int size, const std::uint8_t* bytes);
    // The AudioSpecificConfig.
    void setAudioConfig(int size, const std::uint8_t* bytes);

    int writeHeader();
    // |data| is an Annex-B access unit (3- or 4-byte start codes); every NAL unit is stored
    // with a 4-byte length prefix. Data not starting with a start code is stored as it is.
    int writeVideo(const std::uint8_t* data, int size, bool keyframe, std::int64_t time,
                   std::int64_t nextTime);
    int writeAudio(const std::uint8_t* data, int size, std::int64_t time);
    // Writes the final PreviousTagSize and closes the file.
    int finish();
    // finish(), and the next file attached starts afresh (its own time base, sequence headers
    // and first key frame); the codecs and the tag sink stay.
    void closeFile();
    void reset();

    // The AVCDecoderConfigurationRecord for |videoConfig|: empty when it holds no SPS and PPS.
    static std::vector<std::uint8_t> avcDecoderConfigurationRecord(const ExtraData& videoConfig);

private:
    int writePacket(const CMuxInterPacket& packet, bool video);
    // The tag data of a frame: codec bytes, then the payload (NAL units length-prefixed).
    void buildBody(const CMuxInterPacket& packet, bool video);
    // The tag data of a sequence header; empty when there is no configuration.
    std::vector<std::uint8_t> sequenceHeaderBody(bool video) const;
    void writeFileTag(const CMuxInterPacket& packet, bool video);
    void writeSequenceHeader(bool video);
    void writeTag(int tagType, std::int64_t timestampMs, const std::vector<std::uint8_t>& body);
    void sendSequenceHeader(bool video);
    void clearFileState();

    int videoCodecId_ = -1;
    int audioCodecId_ = -1;
    int audioChannels_ = 0;
    bool firstPacket_ = true;
    bool audioConfigWritten_ = false;
    bool baseSet_ = false;
    std::int64_t baseMs_ = 0;
    std::uint32_t prevTagSize_ = 0;
    // A file's video starts with a key frame; frames before it are left out of the file.
    bool fileWaitsForKeyFrame_ = true;
    FLVIO* io_ = nullptr;
    FlvTagSink* sink_ = nullptr;
    std::vector<std::uint8_t> body_;
    ExtraData videoConfig_;
    ExtraData audioConfig_;
};
