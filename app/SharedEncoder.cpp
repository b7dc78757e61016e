/*
 * Keeps one recording output on the pump alive while a take or the stream needs it. startEncoder
 * creates it only when output_ is empty, and stopEncoderIfUnused hands it back to RecordingFiles
 * once recording_ is false and live_ is not running. A take that joins a running encoder opens a
 * file on it, and a stream that joins one becomes its tag sink.
 */
#include "SharedEncoder.h"

#include "DebugOutput.h"
#include "FlvRecordOutput.h"
#include "FramePump.h"
#include "RecordingFiles.h"

SharedEncoder::SharedEncoder(FramePump& pump) : pump_(pump) {}

// Each stop ends with stopEncoderIfUnused, so the output is handed back once neither is wanted.
SharedEncoder::~SharedEncoder() {
    stopLive();
    stopRecording();
}

bool SharedEncoder::startEncoder(const QString& path) {
    if (output_)
        return true;
    output_ = RecordingFiles::start(pump_, path);
    return output_ != nullptr;
}

void SharedEncoder::stopEncoderIfUnused() {
    if (!recording_ && !live_.isRunning())
        RecordingFiles::stop(pump_, std::move(output_));
}

bool SharedEncoder::startRecording(const QString& path) {
    if (recording_)
        return true;
    if (path.isEmpty())
        return false;
    if (output_) {
        // The encoder already runs for the stream, so the take becomes a new file of it rather
        // than a second encoder.
        if (!output_->openFile(path.toStdWString().c_str())) {
            debugOutput("SharedEncoder: %s cannot be created", qUtf8Printable(path));
            return false;
        }
    } else if (!startEncoder(path)) {
        return false;
    }
    recording_ = true;
    return true;
}

void SharedEncoder::stopRecording() {
    if (!recording_)
        return;
    recording_ = false;
    if (output_)
        output_->closeFile();
    stopEncoderIfUnused();
}

bool SharedEncoder::recordingWriteFailed() const {
    return recording_ && output_ && output_->writeFailed();
}

long long SharedEncoder::soundBytes() const {
    return output_ ? output_->soundBytes() : 0;
}

bool SharedEncoder::startLive(const QString& url, const QString& key) {
    if (live_.isRunning())
        return true;
    if (!RtmpConnection::parse(url.trimmed().toStdString(), nullptr)) {
        // Nothing starts; the output keeps the reason for the page.
        live_.start(url.trimmed().toStdString(), std::string());
        return false;
    }
    if (!startEncoder(QString()))
        return false;
    output_->setTagSink(&live_);
    // The lambda holds a raw pointer to the output; stopLive clears it before stopEncoderIfUnused
    // can release the output.
    live_.setKeyFrameRequest([output = output_.get()] { output->requestKeyFrame(); });
    live_.start(url.trimmed().toStdString(), key.trimmed().toStdString());
    return true;
}

void SharedEncoder::stopLive() {
    if (output_)
        output_->setTagSink(nullptr);
    live_.stop();
    live_.setKeyFrameRequest(nullptr);
    stopEncoderIfUnused();
}
