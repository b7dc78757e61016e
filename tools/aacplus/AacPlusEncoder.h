#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// AAC-LC from interleaved 16-bit PCM, handed out one ADTS frame (7-byte header, no CRC) at a
// time. PCM is gathered into whole encoder frames of 1024 samples per channel.
class AacPlusEncoder {
public:
    // Mono or stereo at one of the MPEG-4 sampling rates; null otherwise.
    static std::unique_ptr<AacPlusEncoder> create(int sampleRate, int channels,
                                                  int bitRatePerChannel);
    ~AacPlusEncoder();
    AacPlusEncoder(const AacPlusEncoder&) = delete;
    AacPlusEncoder& operator=(const AacPlusEncoder&) = delete;

    // Takes the whole chunk (whole sample frames, at most maxInput() bytes) and writes at most
    // one ADTS frame into |out|. Returns its size, 0 when none is ready, -1 for a bad chunk or
    // an |out| too small (the frame then stays for the next call).
    int process(const std::uint8_t* pcm, int bytes, std::uint8_t* out, int capacity);
    // PCM bytes of one encoder frame, and the largest chunk one call accepts.
    int minInput() const;
    int maxInput() const;

private:
    AacPlusEncoder() = default;
    bool encodeFrame();

    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int channels_ = 0;
    int frequencyIndex_ = 0;
    int filled_ = 0;
    std::deque<std::vector<std::uint8_t>> ready_;
    std::vector<std::vector<std::uint8_t>> spare_;
};
