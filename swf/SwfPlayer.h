#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "SwfMovie.h"

class SwfTimelineState;

// One character on a display list, with its own timeline when it is a sprite.
struct SwfDisplayObject {
    std::uint16_t characterId = 0;
    SwfMatrix matrix;
    SwfColorTransform colorTransform;
    std::uint16_t ratio = 0;
    int clipDepth = 0;
    std::shared_ptr<SwfTimelineState> sprite;
};

// Bounds sprite instances: a sprite that places itself, or sprites that multiply level by level,
// would otherwise grow without end. Instances past the bounds stay empty.
struct SwfInstanceBudget {
    static constexpr int MaxNesting = 16;
    int left = 4096;
};

// A timeline being played: its current frame and its display list by depth.
class SwfTimelineState {
public:
    SwfTimelineState(const SwfMovie& movie, const SwfTimeline& timeline, SwfInstanceBudget& budget,
                     int nesting);
    ~SwfTimelineState();
    SwfTimelineState(const SwfTimelineState&) = delete;
    SwfTimelineState& operator=(const SwfTimelineState&) = delete;

    // Moves one frame on (back to the first after the last when |loop|), unless a stop action
    // holds it; sprites on the list move on too, each on its own timeline.
    void advance(bool loop);

    int currentFrame() const { return current_; }
    int frameCount() const;
    bool isStopped() const { return stopped_; }
    const std::map<int, SwfDisplayObject>& displayList() const { return list_; }

private:
    void enter(int frame);
    void apply(const SwfPlace& change);

    const SwfMovie& movie_;
    const SwfTimeline& timeline_;
    SwfInstanceBudget& budget_;
    int nesting_;
    std::map<int, SwfDisplayObject> list_;
    int current_ = 0;
    bool stopped_ = false;
};

// Plays a movie's root timeline: the frame shown now, advancing by one frame a tick.
class SwfPlayer {
public:
    explicit SwfPlayer(std::shared_ptr<const SwfMovie> movie);

    void advance() { root_.advance(loop_); }
    void setLoop(bool loop) { loop_ = loop; }

    // 0-based.
    int currentFrame() const { return root_.currentFrame(); }
    int totalFrames() const { return movie_->totalFrames(); }
    bool isStopped() const { return root_.isStopped(); }
    const SwfMovie& movie() const { return *movie_; }
    const SwfTimelineState& root() const { return root_; }

private:
    std::shared_ptr<const SwfMovie> movie_;
    SwfInstanceBudget budget_;
    SwfTimelineState root_;
    bool loop_ = true;
};
