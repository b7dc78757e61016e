/*
 * Plays a flash movie as a video source: start makes a FlashStream on demand with this object's
 * receiver, and each frame the stream calls back with goes straight to setFrame. stop destroys the
 * stream, so the next start builds a new one.
 */
#include "FlashSource.h"

#include <atomic>
#include <string>

#include "ISimplyCallBack.h"
#include "mediapump/FlashStream.h"

class FlashSourcePrivate final : public ISimplyCallBack {
public:
    FlashSourcePrivate(FlashSource* source, const wchar_t* path)
        : source(source), path(path != nullptr ? path : L"") {}

    void OnSimplyCallBack(int type, unsigned char* data, long size) override {
        if (type == CB_TYPE_FRAME && data != nullptr)
            source->setFrame(data, static_cast<int>(size));
    }

    FlashSource* source;
    std::unique_ptr<FlashStream> stream;  // only while started
    std::wstring path;
    std::atomic<bool> running{false};
};

FlashSource::FlashSource(const wchar_t* moviePath)
    : VideoSource(TypeOther), d_(std::make_unique<FlashSourcePrivate>(this, moviePath)) {}

FlashSource::~FlashSource() {
    // The stream holds d_ as its receiver, so it is destroyed before d_.
    d_->stream.reset();
    d_.reset();
}

int FlashSource::start() {
    if (!d_->stream)
        d_->stream = std::make_unique<FlashStream>();
    const int result = d_->stream->Start(d_->path.c_str(), Canvas::Width, Canvas::Height, d_.get());
    if (result == 0)
        d_->running = true;
    return result;
}

void FlashSource::stop() {
    d_->stream.reset();
    d_->running = false;
}

bool FlashSource::isRunning() {
    return d_->running;
}
