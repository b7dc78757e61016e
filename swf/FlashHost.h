#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "SwfExport.h"
#include "SwfPlayer.h"

typedef struct _GSource GSource;
typedef struct _GMainContext GMainContext;

// The flash control as its hosts see it: a movie property, play, loop, total and current frame,
// scale "showAll", a background colour, a transparent window mode, and drawing into a 32-bit
// picture. Once playing, the movie advances at its own frame rate on a timer of the GLib main
// context that was the playing thread's default, and asks its host to repaint after every step;
// that thread must run the context.
class SWF_API FlashHost {
public:
    FlashHost();
    ~FlashHost();
    FlashHost(const FlashHost&) = delete;
    FlashHost& operator=(const FlashHost&) = delete;

    void setTransparent(bool transparent);
    // 0x00RRGGBB; replaces the movie's own background in opaque mode.
    void setBackgroundColor(std::uint32_t rgb);
    void setLoop(bool loop);
    // Only "showAll" is offered; false for any other scale mode.
    bool setScale(const std::string& mode);

    // Reads the movie file (UTF-8 path); false when it cannot be played. Stops any movie before.
    bool loadMovie(const std::string& path);
    // Starts the timer on the calling thread's default main context.
    void play();
    bool isPlaying() const;
    int totalFrames() const;
    // 0-based; -1 without a movie.
    int currentFrame() const;
    double frameRate() const;

    // Called on the timer's thread after every step of the movie.
    void setRepaintHandler(std::function<void()> handler) { repaint_ = std::move(handler); }

    // Draws the current frame into width x height pixels, rows bottom-up, premultiplied, and
    // makes them straight when |straight|. Safe from any thread.
    void draw(std::uint8_t* pixels, int width, int height, bool straight);

    // One step of the movie, as the timer takes it.
    void step();

private:
    static int onTimer(void* self);
    void stopTimer();

    mutable std::mutex lock_;  // the player: stepped on the timer's thread, drawn on others
    std::unique_ptr<SwfPlayer> player_;
    bool playing_ = false;
    bool transparent_ = false;
    bool loop_ = true;
    std::uint32_t background_ = 0;
    bool hasBackground_ = false;
    std::function<void()> repaint_;
    GSource* timer_ = nullptr;
    GMainContext* context_ = nullptr;
};
