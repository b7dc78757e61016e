/*
 * Owns the SwfPlayer behind lock_ and drives it from a GLib timeout source. loadMovie stops any
 * timer and replaces the player. play attaches a timer at the movie's frame interval to the
 * calling thread's default context. Each tick steps the player and then calls the repaint handler
 * outside the lock. draw renders the current frame under the same lock, so a step and a draw never
 * overlap. stopTimer releases the timer and context references together, on reload and in the
 * destructor.
 */
#include "FlashHost.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "DebugOutput.h"
#include "SwfReader.h"
#include "SwfRenderer.h"

FlashHost::FlashHost() = default;

FlashHost::~FlashHost() {
    stopTimer();
}

void FlashHost::stopTimer() {
    if (timer_ != nullptr) {
        // Destroying detaches the source so no further callback fires; the unref then drops the
        // reference that g_timeout_source_new returned.
        g_source_destroy(timer_);
        g_source_unref(timer_);
        timer_ = nullptr;
    }
    if (context_ != nullptr) {
        g_main_context_unref(context_);
        context_ = nullptr;
    }
}

void FlashHost::setTransparent(bool transparent) {
    std::lock_guard guard(lock_);
    transparent_ = transparent;
}

void FlashHost::setBackgroundColor(std::uint32_t rgb) {
    std::lock_guard guard(lock_);
    background_ = rgb;
    hasBackground_ = true;
}

void FlashHost::setLoop(bool loop) {
    std::lock_guard guard(lock_);
    loop_ = loop;
    if (player_)
        player_->setLoop(loop);
}

bool FlashHost::setScale(const std::string& mode) {
    return mode == "showAll";
}

bool FlashHost::loadMovie(const std::string& path) {
    stopTimer();
    SwfReader reader;
    auto movie = reader.readFile(path);
    // The file is read before the lock is taken, so parsing does not block draws; only swapping
    // the player is locked.
    std::lock_guard guard(lock_);
    playing_ = false;
    player_.reset();
    if (!movie) {
        debugOutput("FlashHost->loadMovie: %s", reader.error().c_str());
        return false;
    }
    player_ = std::make_unique<SwfPlayer>(std::move(movie));
    player_->setLoop(loop_);
    return true;
}

void FlashHost::play() {
    {
        std::lock_guard guard(lock_);
        // A second play while already playing returns here, so no second timer is attached.
        if (!player_ || playing_)
            return;
        playing_ = true;
    }
    // frameRate takes lock_ itself, so it is called after the guarded block. At 24 fps,
    // lround(41.67) gives 42 ms. Above 2000 fps the interval rounds to 0, and the max raises it to
    // 1 ms.
    const unsigned interval = unsigned(std::lround(1000.0 / frameRate()));
    context_ = g_main_context_ref_thread_default();
    timer_ = g_timeout_source_new(std::max(interval, 1u));
    g_source_set_callback(timer_, &FlashHost::onTimer, this, nullptr);
    g_source_attach(timer_, context_);
}

int FlashHost::onTimer(void* self) {
    auto* host = static_cast<FlashHost*>(self);
    host->step();
    // step's guard has ended by now, so the handler can call draw, which takes lock_ again.
    if (host->repaint_)
        host->repaint_();
    // The source keeps firing until stopTimer destroys it.
    return G_SOURCE_CONTINUE;
}

void FlashHost::step() {
    std::lock_guard guard(lock_);
    if (player_ && playing_)
        player_->advance();
}

bool FlashHost::isPlaying() const {
    std::lock_guard guard(lock_);
    return playing_;
}

int FlashHost::totalFrames() const {
    std::lock_guard guard(lock_);
    return player_ ? player_->totalFrames() : 0;
}

int FlashHost::currentFrame() const {
    std::lock_guard guard(lock_);
    return player_ ? player_->currentFrame() : -1;
}

double FlashHost::frameRate() const {
    std::lock_guard guard(lock_);
    return player_ ? player_->movie().frameRate : 12.0;
}

void FlashHost::draw(std::uint8_t* pixels, int width, int height, bool straight) {
    std::lock_guard guard(lock_);
    if (!player_)
        return;
    SwfRenderOptions options;
    options.width = width;
    options.height = height;
    options.transparent = transparent_;
    // 0x336699 becomes red 0x33, green 0x66, blue 0x99, alpha 255; without setBackgroundColor,
    // options.background is left as SwfRenderOptions sets it.
    if (hasBackground_)
        options.background =
            SwfColor{std::uint8_t(background_ >> 16), std::uint8_t(background_ >> 8),
                     std::uint8_t(background_), 255};
    SwfRenderer::render(*player_, options, pixels);
    if (straight)
        swfUnpremultiply(pixels, std::size_t(width) * std::size_t(height));
}
