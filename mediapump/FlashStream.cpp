/*
 * Plays a movie into an off-screen host window and passes each repainted picture to a caller's
 * receiver as a frame notice. Start replaces any earlier window, creates the new one at the given
 * size, converts the wide path to UTF-8 and loads the movie. From then on every repaint that draws
 * a non-empty picture delivers it. A thrown exception drops the window and returns -1.
 */
#include "mediapump/FlashStream.h"

#include <exception>

#include "CFlashWnd.h"
#include "DebugOutput.h"
#include "WideString.h"

namespace {

// The host that hands every drawn picture to the receiver.
class FlashWndCallback : public CFlashWnd {
public:
    explicit FlashWndCallback(ISimplyCallBack* receiver) : receiver_(receiver) {}

    void OnRepaint() override {
        // Nothing is delivered when drawing reports 0, when there is no receiver, or when the
        // picture buffer is empty.
        if (Draw() == 0 || receiver_ == nullptr || Bits().empty())
            return;
        // Only this thread draws the picture, so it is read without the lock while delivered.
        receiver_->OnSimplyCallBack(CB_TYPE_FRAME, const_cast<unsigned char*>(Bits().data()),
                                    long(Bits().size()));
    }

private:
    ISimplyCallBack* receiver_;
};

}  // namespace

struct FlashStream::Private {
    std::unique_ptr<FlashWndCallback> window;
};

FlashStream::FlashStream() : d(std::make_unique<Private>()) {}

FlashStream::~FlashStream() = default;

int FlashStream::Start(const wchar_t* path, int width, int height, ISimplyCallBack* cb) {
    try {
        // The earlier window goes before the new one is made, so at most one host exists at a
        // time.
        d->window.reset();
        d->window = std::make_unique<FlashWndCallback>(cb);
        if (!d->window->Create(width, height))
            return -1;
        std::string utf8;
        if (!utf8FromWide(path, &utf8))
            return -1;
        return d->window->LoadMovie(utf8);
    } catch (const std::exception& e) {
        debugOutput("FlashStream->Start: %s", e.what());
        // Any exception also drops the window, so a half-made host is not kept.
        d->window.reset();
        return -1;
    }
}
