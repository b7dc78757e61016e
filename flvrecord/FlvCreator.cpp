#include "FlvCreator.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>

extern "C" {
#include <stdint.h>
#include <x264.h>
}

#include "AudioSpecificConfig.h"
#include "DebugOutput.h"
#include "Rgb24ToYuv.h"
#include "TickCount.h"

namespace {

constexpr std::int64_t UnitsPerSecond = 10000000;  // 100-ns units

// The encoder's own messages go where every other diagnostic of TernBox goes.
void x264Log(void*, int level, const char* format, va_list args) {
    if (!debugOutputEnabled())
        return;
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    debugOutput("FlvCreator, x264 (%d): %s", level, line);
}

int startCodeLength(const x264_nal_t& nal) {
    return nal.i_payload >= 3 && nal.p_payload[2] == 1 ? 3 : 4;
}

// Baseline H.264 for live recording: one thread, no B-frames, no lookahead, so that every frame
// comes out of the call that takes it; a key frame every second at about 800 kbit/s.
bool configureEncoder(x264_param_t& p, int width, int height, int fps) {
    x264_param_default(&p);
    p.i_width = width;
    p.i_height = height;
    p.i_bframe = 0;
    p.rc.i_qp_constant = 23;
    p.i_keyint_min = fps;
    p.b_interlaced = 0;
    p.rc.i_rc_method = X264_RC_ABR;
    p.rc.i_bitrate = 800;
    p.i_fps_num = uint32_t(fps);
    p.i_fps_den = 1;
    p.i_threads = 1;
    p.b_vfr_input = 0;
    p.analyse.i_me_method = X264_ME_HEX;
    p.analyse.i_subpel_refine = 1;
    p.i_frame_reference = 1;
    p.analyse.b_mixed_references = 0;
    p.analyse.i_trellis = 0;
    p.analyse.i_weighted_pred = 1;
    p.i_timebase_den = 1;
    p.i_timebase_num = 1000;
    p.i_keyint_max = fps;
    p.i_sync_lookahead = 0;
    p.b_sliced_threads = 0;
    p.rc.i_lookahead = 0;
    p.rc.i_qp_min = 10;
    p.rc.i_qp_max = 51;
    p.rc.i_vbv_max_bitrate = 960;
    p.b_repeat_headers = 0;
    p.pf_log = x264Log;
    return x264_param_apply_profile(&p, "baseline") >= 0;
}

// The encoder's sequence and picture parameter sets, without start codes, each behind its
// 16-bit big-endian length, SPS first: what the writer builds the AVC decoder record from.
std::vector<std::uint8_t> parameterSets(x264_t* encoder) {
    std::vector<std::uint8_t> sets;
    x264_nal_t* nals = nullptr;
    int count = 0;
    const int total = x264_encoder_headers(encoder, &nals, &count);
    if (total <= 0)
        return sets;
    sets.reserve(size_t(total));
    for (int type : {NAL_SPS, NAL_PPS}) {
        for (int i = 0; i < count; ++i) {
            if (nals[i].i_type != type)
                continue;
            const int skip = startCodeLength(nals[i]);
            const int length = nals[i].i_payload - skip;
            if (length <= 0 || length > 0xFFFF)
                continue;
            sets.push_back(std::uint8_t(length >> 8));
            sets.push_back(std::uint8_t(length));
            sets.insert(sets.end(), nals[i].p_payload + skip,
                        nals[i].p_payload + nals[i].i_payload);
        }
    }
    return sets;
}

}  // namespace

FlvCreator::FlvCreator() : params_(std::make_unique<x264_param_t>()) {}

FlvCreator::~FlvCreator() {
    stop();
}

bool FlvCreator::addVideoChannel(int width, int height, int fps, VideoInput input) {
    closeVideo();
    if (width <= 0 || height <= 0 || fps <= 0 || width % 2 != 0 || height % 2 != 0)
        return false;
    if (input == VideoInput::Rgb24) {
        converter_ = std::make_unique<Rgb24ToYuv>(width, height);
        videoInputBytes_ = converter_->inputSize();
    } else {
        videoInputBytes_ = width * height * 3 / 2;
    }
    videoWidth_ = width;
    videoHeight_ = height;
    videoFps_ = fps;

    if (!configureEncoder(*params_, width, height, fps)) {
        closeVideo();
        return false;
    }
    encoder_ = x264_encoder_open(params_.get());
    if (!encoder_) {
        debugOutput("FlvCreator::addVideoChannel: the encoder refuses %dx%d at %d fps", width,
                    height, fps);
        closeVideo();
        return false;
    }
    headersBlob_ = parameterSets(encoder_);
    return true;
}

void FlvCreator::closeVideo() {
    converter_.reset();
    videoInputBytes_ = 0;
    if (encoder_) {
        // No B-frames and no lookahead leave nothing delayed; drain in case, without writing.
        x264_nal_t* nals = nullptr;
        int count = 0;
        x264_picture_t out;
        while (x264_encoder_delayed_frames(encoder_) > 0 &&
               x264_encoder_encode(encoder_, &nals, &count, nullptr, &out) > 0) {
        }
        x264_encoder_close(encoder_);
        encoder_ = nullptr;
    }
    headersBlob_.clear();
}

void FlvCreator::startClockLocked() {
    if (clockRunning_)
        return;
    clockStart_ = std::int64_t(tickCount()) * 10000;
    lastAudioTime_ = clockStart_;
    videoFrameCount_ = 0;
    lastVideoTime_ = clockStart_;
    audioBytesFed_ = 0;
    audioBytesBeforeCall_ = 0;
    clockRunning_ = true;
    // The file's time zero is the clock's start, not whichever packet is written first: the
    // first key frame, stamped at the start, must never fall before the file's first tag.
    std::lock_guard lock(writerLock_);
    writer_.setTimeBase(clockStart_);
}

void FlvCreator::encodeVideoFrame(const std::uint8_t* data, int size) {
    if (videoInputBytes_ > 0 && (!data || size < videoInputBytes_))
        return;
    std::int64_t time;
    std::int64_t nextTime;
    {
        std::lock_guard lock(clockLock_);
        startClockLocked();
        if (videoInputBytes_ == 0 || !encoder_)
            return;
        // Frames a period apart, as long as they come about a period apart; a frame that comes
        // later (a loaded machine, late ticks) is stamped when it comes, so that the picture
        // keeps to the clock the sound follows.
        const std::int64_t period = UnitsPerSecond / videoFps_;
        const std::int64_t now = std::int64_t(tickCount()) * 10000;
        time = videoFrameCount_ == 0 ? clockStart_ : lastVideoTime_ + period;
        if (now - time > period)
            time = now;
        ++videoFrameCount_;
        lastVideoTime_ = time;
        nextTime = time + period;
    }

    const std::uint8_t* picture = data;
    if (converter_) {
        converter_->process(data, size);
        picture = converter_->yuv();
    }
    // x264 reads the planes only.
    auto* yuv = const_cast<std::uint8_t*>(picture);
    const int lumaBytes = videoWidth_ * videoHeight_;
    x264_picture_t in;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_I420;
    in.img.i_plane = 3;
    in.img.i_stride[0] = videoWidth_;
    in.img.i_stride[1] = videoWidth_ / 2;
    in.img.i_stride[2] = videoWidth_ / 2;
    in.img.plane[0] = yuv;
    in.img.plane[1] = yuv + lumaBytes;
    in.img.plane[2] = yuv + lumaBytes + lumaBytes / 4;
    in.i_type = keyFrameRequested_.exchange(false) ? X264_TYPE_IDR : X264_TYPE_AUTO;
    in.i_qpplus1 = 0;
    in.i_pts = 0;
    x264_picture_t out;
    x264_picture_init(&out);
    x264_nal_t* nals = nullptr;
    int count = 0;
    const int bytes = x264_encoder_encode(encoder_, &nals, &count, &in, &out);
    if (bytes <= 0 || count <= 0) {
        debugOutput("FlvCreator , x264 encoder, has not nal out!!!");
        return;
    }
    // The encoder keeps the payloads of one call's NAL units back to back in its own buffer:
    // they already form the whole access unit, whatever its size.
    const std::uint8_t* accessUnit = nals[0].p_payload;
    const bool keyframe = out.i_type == X264_TYPE_IDR || out.i_type == X264_TYPE_I;
    std::lock_guard lock(writerLock_);
    writer_.writeVideo(accessUnit, bytes, keyframe, time, nextTime);
}

bool FlvCreator::addAudioChannel(int sampleRate, int channels, int bitsPerSample) {
    if (!audioChannel_) {
        audioChannel_ = std::make_unique<AudioChannel>();
        audioChannel_->owner = this;
    }
    if (bitsPerSample != 16)
        return false;
    if (!audioChannel_->slot) {
        audioChannel_->slot = AacLibrary::load(sampleRate, channels);
        if (!audioChannel_->slot)
            return false;
    }
    audioChannel_->sampleRate = sampleRate;
    audioChannel_->channels = channels;
    audioSampleRate_ = sampleRate;
    audioChannelCount_ = channels;
    bitsPerSample_ = 16;
    return true;
}

bool FlvCreator::hasAudioEncoder() const {
    return audioChannel_ && audioChannel_->slot && audioChannel_->slot->encoder;
}

void FlvCreator::queueAudio(const std::uint8_t* data, int size) {
    if (!data || size <= 0)
        return;
    std::vector<std::uint8_t> block;
    {
        std::lock_guard lock(queueLock_);
        if (!spareBlocks_.empty()) {
            block = std::move(spareBlocks_.back());
            spareBlocks_.pop_back();
        }
    }
    block.assign(data, data + size);
    {
        std::lock_guard lock(queueLock_);
        queue_.push_back(std::move(block));
    }
    queueReady_.notify_one();
}

int FlvCreator::queuedAudioChunks() const {
    std::lock_guard lock(queueLock_);
    return int(queue_.size());
}

void FlvCreator::audioWorker() {
    using namespace std::chrono_literals;
    while (!stopWorker_.load()) {
        std::vector<std::uint8_t> block;
        {
            // Sleeps on the condition until a chunk comes or the recorder stops; both notify it
            // under the queue lock. The 10 ms limit only wakes it to look again when idle.
            std::unique_lock lock(queueLock_);
            queueReady_.wait_for(lock, 10ms,
                                 [this] { return !queue_.empty() || stopWorker_.load(); });
            if (queue_.empty())
                continue;
            block = std::move(queue_.front());
            queue_.pop_front();
        }
        {
            std::lock_guard lock(clockLock_);
            startClockLocked();
        }
        if (audioChannel_ && audioChannel_->slot && audioChannel_->slot->encoder)
            encodeAudioChunk(*audioChannel_->slot, block.data(), int(block.size()));
        std::lock_guard lock(queueLock_);
        spareBlocks_.push_back(std::move(block));
    }
}

void FlvCreator::encodeAudioChunk(AacLibrary::Slot& slot, const std::uint8_t* pcm, int bytes) {
    // The library hands out one frame a call: a chunk longer than one encoder frame goes in
    // frame by frame, or the frames it makes would pile up inside the library.
    const int frameBytes = slot.minInputFn ? slot.minInputFn(slot.encoder) : 0;
    const int piece = frameBytes > 0 ? frameBytes : bytes;
    for (int offset = 0; offset < bytes; offset += piece) {
        const int pieceBytes = std::min(piece, bytes - offset);
        {
            std::lock_guard lock(clockLock_);
            audioBytesBeforeCall_ = audioBytesFed_;
            audioBytesFed_ += pieceBytes;
        }
        const int n = slot.processFn(slot.encoder, pcm + offset, pieceBytes, slot.outBuffer.get(),
                                     slot.outCapacity);
        audioChannel_->owner->onAacData(n > 0 ? slot.outBuffer.get() : nullptr, n);
    }
}

std::int64_t FlvCreator::chunkDuration(std::int64_t chunkBytes, int bitsPerSample, int sampleRate,
                                       int channels) {
    if (bitsPerSample <= 0 || sampleRate <= 0 || channels <= 0)
        return 0;
    return ((std::int64_t(chunkBytes) * 8 / bitsPerSample) * UnitsPerSecond / sampleRate) /
           channels;
}

void FlvCreator::onAacData(const unsigned char* data, int size) {
    std::lock_guard clock(clockLock_);
    const int headerSize = adtsHeaderSize(data, size);
    if (size <= 0 || !data)
        return;
    if (headerSize == 0 || size <= headerSize) {
        debugOutput("FlvCreator::onAacData: not an ADTS frame (%d bytes)", size);
        return;
    }
    // Stamped by the samples fed before the call that made the frame: the sound's own clock.
    const std::int64_t time =
        chunkDuration(audioBytesBeforeCall_, bitsPerSample_, audioSampleRate_, audioChannelCount_) +
        clockStart_;
    lastAudioTime_ = time;
    std::lock_guard lock(writerLock_);
    if (!audioConfigMade_) {
        audioConfigMade_ = true;
        const std::vector<std::uint8_t> config = audioSpecificConfigFromAdts(data, size);
        writer_.setAudioConfig(int(config.size()), config.data());
    }
    writer_.writeAudio(data + headerSize, size - headerSize, time);
}

bool FlvCreator::initChannels(const std::string& utf8Path) {
    {
        std::scoped_lock lock(clockLock_, writerLock_);
        writer_.finish();
        writer_.reset();
        if (!utf8Path.empty() && !io_.open(utf8Path))
            return false;
        if (clockRunning_)
            writer_.setTimeBase(clockStart_);
        if (encoder_ && videoWidth_ > 0 && videoHeight_ > 0 && videoFps_ > 0) {
            writer_.setVideoCodecId(FLVWriter::VideoCodecAvc);
            if (!headersBlob_.empty())
                writer_.setVideoConfig(int(headersBlob_.size()), headersBlob_.data());
        }
        // Only a channel that was really added declares audio in the file header.
        if (hasAudioEncoder()) {
            writer_.setAudioCodecId(FLVWriter::AudioCodecAac);
            writer_.setAudioChannels(audioChannel_->channels);
        }
        if (!utf8Path.empty()) {
            writer_.setIO(&io_);
            writer_.writeHeader();
        }
    }
    if (worker_.joinable()) {
        // A file opened while frames flow starts at once with a key frame of its own.
        requestKeyFrame();
    } else {
        stopWorker_ = false;
        worker_ = std::thread(&FlvCreator::audioWorker, this);
    }
    return true;
}

void FlvCreator::closeFile() {
    std::lock_guard lock(writerLock_);
    writer_.closeFile();
}

void FlvCreator::setTagSink(FlvTagSink* sink) {
    std::lock_guard lock(writerLock_);
    writer_.setTagSink(sink);
}

void FlvCreator::closeAudio() {
    if (worker_.joinable()) {
        {
            std::lock_guard lock(queueLock_);
            stopWorker_ = true;
        }
        queueReady_.notify_one();
        worker_.join();
    }
    {
        std::lock_guard lock(queueLock_);
        queue_.clear();
        spareBlocks_.clear();
    }
    if (audioChannel_) {
        AacLibrary::release(audioChannel_->slot);
        audioChannel_.reset();
    }
}

void FlvCreator::stop() {
    closeVideo();
    closeAudio();
    {
        std::lock_guard lock(writerLock_);
        writer_.finish();
        writer_.reset();
    }
    std::lock_guard lock(clockLock_);
    videoFrameCount_ = 0;
    clockRunning_ = false;
}
