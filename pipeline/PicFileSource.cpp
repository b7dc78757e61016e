/*
 * Turns a SlideEngine into a video source: the engine runs at the canvas's size and hands each
 * picture to a private callback object, which passes non-null ones to setFrame. start and stop
 * drive the engine and keep the running flag that isRunning reads; the play-list and display calls
 * go straight to the engine.
 */
#include "PicFileSource.h"

#include <atomic>

#include "ISimplyCallBack.h"
#include "slideengine/SlideEngine.h"

class PicFileSourcePrivate final : public ISimplyCallBack {
public:
    explicit PicFileSourcePrivate(PicFileSource* source) : source(source) {}

    // The slideshow sends nothing but pictures.
    void OnSimplyCallBack(int, unsigned char* data, long size) override {
        if (data != nullptr)
            source->setFrame(data, static_cast<int>(size));
    }

    PicFileSource* source;
    SlideEngine engine;
    std::atomic<bool> running{false};
    int playOrder = 0;
};

PicFileSource::PicFileSource()
    : VideoSource(TypeOther), d_(std::make_unique<PicFileSourcePrivate>(this)) {
    // The engine is given d_ as its callback, so the destructor uninitialises the engine before d_
    // is released.
    d_->engine.Init(Canvas::Width, Canvas::Height, d_.get());
}

PicFileSource::~PicFileSource() {
    d_->engine.UnInit();
    d_.reset();
}

int PicFileSource::start() {
    if (d_->engine.Start() != 0)
        return -1;
    // Set only after the engine started, so a failed start leaves isRunning false.
    d_->running = true;
    return 0;
}

void PicFileSource::stop() {
    d_->running = false;
    d_->engine.Stop();
}

bool PicFileSource::isRunning() {
    return d_->running;
}

void PicFileSource::addFile(const wchar_t* path) {
    d_->engine.AddFile(path);
}

void PicFileSource::removeFile(const wchar_t* path) {
    d_->engine.RemoveFile(path);
}

void PicFileSource::removeAllFiles() {
    d_->engine.RemoveAllFiles();
}

void PicFileSource::setCurrentFile(const wchar_t* path) {
    d_->engine.SetCurPlay(path);
}

void PicFileSource::setPlayOrder(int order) {
    // The engine sees only 0 or 1, while playOrder() returns the caller's value: setPlayOrder(2)
    // passes 1 and keeps 2.
    d_->engine.SetPlaySeq(order != 0 ? 1 : 0);
    d_->playOrder = order;
}

int PicFileSource::playOrder() const {
    return d_->playOrder;
}

void PicFileSource::setKeepRatio(bool keep) {
    d_->engine.SetKeepRatio(keep);
}

void PicFileSource::setShowTime(int milliseconds) {
    d_->engine.SetShowTime(milliseconds);
}
