#include "CameraSource.h"

#include <atomic>

#include "FrameCopies.h"
#include "ISimplyCallBack.h"
#include "mediapump/VideoCapture.h"

class CameraSourcePrivate final : public ISimplyCallBack, public IFrameTarget {
public:
    explicit CameraSourcePrivate(CameraSource* source) : source(source) {}

    // The capture converts each picture straight into the source's spare frame.
    unsigned char* BorrowFrame(long size) override {
        if (size != Canvas::Bytes)
            return nullptr;
        return source->beginFill(int(size));
    }
    void FrameFilled(unsigned char* frame, long size, bool filled) override {
        if (filled) {
            delivered = true;
            FrameCopies::add(FrameCopies::Step::CameraDelivery);
            source->effects_.run(frame, int(size), CameraSource::TypeCamera);
        }
        source->endFill(filled);
    }

    void OnSimplyCallBack(int type, unsigned char* data, long size) override {
        if (type == CB_TYPE_FRAME) {
            delivered = true;
            source->onFrame(data, size);
        } else if (type == CB_TYPE_CAPTURE_ERROR) {
            running = false;
            cause = size;
            failed = true;
            if (failureHandler)
                failureHandler();
        }
    }

    CameraSource* source;
    VideoCapture capture;
    std::atomic<bool> running{false};
    std::atomic<bool> failed{false};
    std::atomic<long> cause{CAPTURE_ERROR_OTHER};
    std::atomic<bool> delivered{false};
    // Set on the GUI thread before the capture runs, called on the capture's thread.
    std::function<void()> failureHandler;
};

CameraSource::CameraSource(int deviceIndex, int captureWidth, int captureHeight)
    : VideoSource(TypeCamera), d_(std::make_unique<CameraSourcePrivate>(this)) {
    // A camera that cannot be opened is not reported here: it simply never delivers.
    d_->capture.Init(captureWidth, captureHeight, Canvas::Width, Canvas::Height,
                     static_cast<unsigned>(deviceIndex));
    d_->capture.Advise(d_.get());
    d_->capture.AdviseTarget(d_.get());
}

CameraSource::~CameraSource() {
    d_->running = false;
    d_->capture.Stop();
    d_->capture.UnInit();
    d_.reset();
}

int CameraSource::start() {
    d_->failed = false;
    d_->delivered = false;
    // Running before the graph runs: an error it posts at once must be able to stop it.
    d_->running = true;
    if (d_->capture.Start() != 0) {
        d_->running = false;
        return -1;
    }
    return 0;
}

void CameraSource::stop() {
    d_->running = false;
    d_->capture.Stop();
}

bool CameraSource::isRunning() {
    return d_->running;
}

void CameraSource::reinit(int deviceIndex, int captureWidth, int captureHeight) {
    stop();
    d_->capture.UnInit();
    d_->failed = false;
    d_->capture.Init(captureWidth, captureHeight, Canvas::Width, Canvas::Height,
                     static_cast<unsigned>(deviceIndex));
    d_->capture.Advise(d_.get());
    d_->capture.AdviseTarget(d_.get());
}

bool CameraSource::hasFailed() const {
    return d_->failed;
}

bool CameraSource::hasDelivered() const {
    return d_->delivered;
}

long CameraSource::failureCause() const {
    return d_->cause;
}

void CameraSource::setFailureHandler(std::function<void()> handler) {
    d_->failureHandler = std::move(handler);
}

void CameraSource::showProperty(HWND window) {
    d_->capture.ShowProperty(window);
}

void CameraSource::onFrame(unsigned char* data, long size) {
    // The effects work on whole canvas pictures; anything else would be read past its end.
    if (data == nullptr || size != Canvas::Bytes)
        return;
    FrameCopies::add(FrameCopies::Step::CameraDelivery);
    effects_.run(data, static_cast<int>(size), TypeCamera);
    setFrame(data, static_cast<int>(size));
}
