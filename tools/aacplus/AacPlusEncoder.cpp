/*
 * Encodes interleaved 16-bit PCM to AAC-LC with FFmpeg's built-in "aac" encoder and wraps each
 * packet in a 7-byte ADTS header. process converts samples to planar float in frame_; filled_
 * carries a partly filled frame across calls. Whenever a frame fills, encodeFrame drains every
 * packet the encoder gives into the ready_ queue. process hands out only the oldest queued frame
 * per call and keeps its buffer in spare_ for reuse, so later frames wait for later calls.
 */
#include "AacPlusEncoder.h"

#include <cstring>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace {

// A rate's position here is the 4-bit sampling-frequency index written into each ADTS header;
// 44100 gives index 4.
constexpr int MpegRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                             24000, 22050, 16000, 12000, 11025, 8000};
// 1 MiB, the largest chunk one process call accepts.
constexpr int MaxChunkBytes = 1 << 20;
constexpr int AdtsHeaderBytes = 7;
// aac_frame_length is a 13-bit field.
constexpr int MaxAdtsFrame = 8191;

// Rates not in the table give -1, which create rejects.
int frequencyIndexOf(int sampleRate) {
    for (int i = 0; i < int(std::size(MpegRates)); ++i) {
        if (MpegRates[i] == sampleRate)
            return i;
    }
    return -1;
}

}  // namespace

// Every failure returns null; the unique_ptr then runs the destructor on the partly built encoder,
// which frees whatever was allocated.
std::unique_ptr<AacPlusEncoder> AacPlusEncoder::create(int sampleRate, int channels,
                                                       int bitRatePerChannel) {
    const int index = frequencyIndexOf(sampleRate);
    if (index < 0 || channels < 1 || channels > 2 || bitRatePerChannel <= 0)
        return nullptr;
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec)
        return nullptr;
    std::unique_ptr<AacPlusEncoder> e(new AacPlusEncoder);
    e->channels_ = channels;
    e->frequencyIndex_ = index;
    e->ctx_ = avcodec_alloc_context3(codec);
    if (!e->ctx_)
        return nullptr;
    e->ctx_->sample_rate = sampleRate;
    e->ctx_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&e->ctx_->ch_layout, channels);
    // Total bit rate; 64000 per channel in stereo gives 128000.
    e->ctx_->bit_rate = std::int64_t(bitRatePerChannel) * channels;
    e->ctx_->profile = FF_PROFILE_AAC_LOW;
    // One tick per sample, so pts grows by nb_samples per frame.
    e->ctx_->time_base = AVRational{1, sampleRate};
    // The encoder's closing statistics are for FFmpeg's own tools: keep them below the
    // default log level, for this context only.
    e->ctx_->log_level_offset = AV_LOG_VERBOSE - AV_LOG_INFO;
    if (avcodec_open2(e->ctx_, codec, nullptr) < 0)
        return nullptr;
    e->frame_ = av_frame_alloc();
    e->packet_ = av_packet_alloc();
    if (!e->frame_ || !e->packet_)
        return nullptr;
    e->frame_->format = AV_SAMPLE_FMT_FLTP;
    // frame_size is known only after avcodec_open2, so the frame is sized here.
    e->frame_->nb_samples = e->ctx_->frame_size;
    e->frame_->sample_rate = sampleRate;
    if (av_channel_layout_copy(&e->frame_->ch_layout, &e->ctx_->ch_layout) < 0 ||
        av_frame_get_buffer(e->frame_, 0) < 0)
        return nullptr;
    e->frame_->pts = 0;
    return e;
}

// Sending null puts the encoder into draining mode; the packets drained are thrown away.
AacPlusEncoder::~AacPlusEncoder() {
    // Drain the encoder so that it closes empty; what it still held is not wanted.
    if (ctx_ && packet_ && avcodec_send_frame(ctx_, nullptr) >= 0) {
        while (avcodec_receive_packet(ctx_, packet_) >= 0)
            av_packet_unref(packet_);
    }
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
}

// One encoder frame of 16-bit samples; stereo with 1024 samples per channel gives 1024 × 2 × 2 =
// 4096 bytes.
int AacPlusEncoder::minInput() const {
    return ctx_->frame_size * channels_ * 2;
}

int AacPlusEncoder::maxInput() const {
    return MaxChunkBytes;
}

// One sent frame can yield zero or more packets; the loop collects them until the encoder asks for
// more input. A packet whose header plus data exceeds 8191 bytes cannot be described in ADTS and
// is dropped.
bool AacPlusEncoder::encodeFrame() {
    if (avcodec_send_frame(ctx_, frame_) < 0)
        return false;
    frame_->pts += frame_->nb_samples;
    for (;;) {
        const int r = avcodec_receive_packet(ctx_, packet_);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return false;
        const int length = AdtsHeaderBytes + packet_->size;
        if (length <= MaxAdtsFrame) {
            std::vector<std::uint8_t> adts;
            if (!spare_.empty()) {
                adts = std::move(spare_.back());
                spare_.pop_back();
            }
            adts.resize(size_t(length));
            const int channelConfiguration = channels_;
            // MPEG-4, layer 0, no CRC; profile LC (1); buffer fullness 0x7FF (variable rate).
            adts[0] = 0xFF;
            adts[1] = 0xF1;
            // Top two bits hold the profile, then four bits the frequency index, then the top bit
            // of the 3-bit channel configuration.
            adts[2] = std::uint8_t((1 << 6) | (frequencyIndex_ << 2) | (channelConfiguration >> 2));
            // The 13-bit length is split 2, 8 and 3 bits over bytes 3 to 5; for 371, byte 4 is 371
            // >> 3 = 46 and byte 5 is (3 << 5) | 0x1F = 0x7F.
            adts[3] = std::uint8_t(((channelConfiguration & 3) << 6) | (length >> 11));
            adts[4] = std::uint8_t((length >> 3) & 0xFF);
            adts[5] = std::uint8_t(((length & 7) << 5) | 0x1F);
            adts[6] = 0xFC;
            std::memcpy(adts.data() + AdtsHeaderBytes, packet_->data, size_t(packet_->size));
            ready_.push_back(std::move(adts));
        }
        av_packet_unref(packet_);
    }
}

// Chunks must hold whole sample frames: 4 bytes each in stereo, so 6 bytes fails. An empty chunk
// with null pcm is allowed and only hands out a queued frame.
int AacPlusEncoder::process(const std::uint8_t* pcm, int bytes, std::uint8_t* out, int capacity) {
    const int blockAlign = 2 * channels_;
    if (bytes < 0 || bytes > MaxChunkBytes || bytes % blockAlign != 0 || (bytes > 0 && !pcm))
        return -1;
    const int frameSize = ctx_->frame_size;
    for (int offset = 0; offset < bytes; offset += blockAlign) {
        // Before the first sample of a new frame, the buffer is made writable in case the encoder
        // still refers to the previous one.
        if (filled_ == 0 && av_frame_make_writable(frame_) < 0)
            return -1;
        for (int c = 0; c < channels_; ++c) {
            std::int16_t sample;
            // Samples are copied by memcpy because pcm need not be aligned; dividing by 32768 maps
            // -32768 to -1.0.
            std::memcpy(&sample, pcm + offset + 2 * c, 2);
            reinterpret_cast<float*>(frame_->data[c])[filled_] = float(sample) / 32768.0f;
        }
        if (++filled_ == frameSize) {
            filled_ = 0;
            if (!encodeFrame())
                return -1;
        }
    }
    // More frames may remain queued; the caller drains them with further calls.
    if (ready_.empty())
        return 0;
    std::vector<std::uint8_t>& next = ready_.front();
    if (!out || capacity < int(next.size()))
        return -1;
    const int size = int(next.size());
    std::memcpy(out, next.data(), next.size());
    spare_.push_back(std::move(next));
    ready_.pop_front();
    return size;
}
