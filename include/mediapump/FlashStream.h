#pragma once

#include <memory>

#include "ISimplyCallBack.h"
#include "mediapump/MediaPumpExport.h"

// Plays a flash movie file with TernBox's own player and hands every new movie frame to a
// receiver as CB_TYPE_FRAME: width x height, 32 bits a pixel, bottom-up, black where the movie
// draws nothing, the movie scaled "showAll" and looping. The movie advances at its own frame rate
// on a timer of the GLib main context that was the default of the thread calling Start; that
// thread must run it, and frames arrive on it. There is no stop: destroy the object to end.
class MEDIAPUMP_EXPORT FlashStream {
public:
    FlashStream();
    ~FlashStream();
    FlashStream(const FlashStream&) = delete;
    FlashStream& operator=(const FlashStream&) = delete;

    // Replaces any movie playing. 0 when the movie plays (its first frame has then been
    // delivered already), -1 when it cannot be read or the size is out of bounds.
    int Start(const wchar_t* path, int width, int height, ISimplyCallBack* cb);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
