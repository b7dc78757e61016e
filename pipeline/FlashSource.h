#pragma once

#include <memory>

#include "VideoSource.h"

class FlashSourcePrivate;

// One flash movie as a pump source. Each start plays the movie afresh in a new player; stop ends
// it. The movie's frames arrive on the thread that called start(), through its GLib main
// context, which that thread must run (the GUI thread does).
class FlashSource : public VideoSource {
public:
    explicit FlashSource(const wchar_t* moviePath);
    ~FlashSource() override;

    // The player's result: 0 when the movie plays; anything else leaves the source stopped.
    int start() override;
    void stop() override;
    bool isRunning() override;

private:
    friend class FlashSourcePrivate;

    std::unique_ptr<FlashSourcePrivate> d_;
};
