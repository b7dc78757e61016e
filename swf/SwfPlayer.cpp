/*
 * Keeps the playing state of a timeline and, recursively, of each sprite placed on it. A state
 * enters its first frame when built, and each advance moves the sprites already on its display
 * list before stepping its own frame. Frames are applied as lists of place, move and remove
 * changes keyed by depth. All states of one player draw from one shared budget, which, with a
 * nesting bound, caps how many sprite timelines can exist.
 */
#include "SwfPlayer.h"

#include <vector>

SwfTimelineState::SwfTimelineState(const SwfMovie& movie, const SwfTimeline& timeline,
                                   SwfInstanceBudget& budget, int nesting)
    : movie_(movie), timeline_(timeline), budget_(budget), nesting_(nesting) {
    // Taken for the state's whole life and given back by the destructor, so the budget tracks live
    // instances, the root included.
    --budget_.left;
    enter(0);
}

SwfTimelineState::~SwfTimelineState() {
    ++budget_.left;
}

int SwfTimelineState::frameCount() const {
    // A timeline without frames counts as one frame, so advance leaves it as it is.
    return timeline_.frames.empty() ? 1 : int(timeline_.frames.size());
}

void SwfTimelineState::apply(const SwfPlace& change) {
    if (change.remove) {
        list_.erase(change.depth);
        return;
    }
    auto it = list_.find(change.depth);
    if (!change.move || it == list_.end()) {
        if (!change.hasCharacter)
            return;
        // A fresh placement replaces whatever sat at that depth; emplace alone would keep the old
        // entry.
        list_.erase(change.depth);
        it = list_.emplace(change.depth, SwfDisplayObject{}).first;
    }
    SwfDisplayObject& object = it->second;
    // A move that keeps the same character keeps its sprite and that sprite's frame; any other
    // change of character restarts the sprite from its first frame.
    if (change.hasCharacter && (!change.move || object.characterId != change.characterId)) {
        object.characterId = change.characterId;
        object.sprite.reset();
        const auto sprite = movie_.sprites.find(change.characterId);
        // Past the budget or the nesting bound the object keeps its character id but gets no
        // timeline of its own.
        if (sprite != movie_.sprites.end() && budget_.left > 0 &&
            nesting_ < SwfInstanceBudget::MaxNesting)
            object.sprite = std::make_shared<SwfTimelineState>(movie_, sprite->second->timeline,
                                                               budget_, nesting_ + 1);
    }
    if (change.hasMatrix)
        object.matrix = change.matrix;
    if (change.hasColorTransform)
        object.colorTransform = change.colorTransform;
    if (change.hasRatio)
        object.ratio = change.ratio;
    // Only a positive clip depth is stored, so a move without one keeps the earlier value.
    if (change.clipDepth > 0)
        object.clipDepth = change.clipDepth;
}

void SwfTimelineState::enter(int frame) {
    current_ = frame;
    if (frame >= int(timeline_.frames.size()))
        return;
    const SwfFrame& f = timeline_.frames[std::size_t(frame)];
    for (const SwfPlace& change : f.changes)
        apply(change);
    if (f.stop)
        stopped_ = true;
}

void SwfTimelineState::advance(bool loop) {
    // Sprites already on the list move first; those placed by the next frame start at their own
    // first frame.
    std::vector<SwfTimelineState*> sprites;
    for (auto& [depth, object] : list_)
        if (object.sprite)
            sprites.push_back(object.sprite.get());
    for (SwfTimelineState* sprite : sprites)
        sprite->advance(true);
    // Children have already advanced, even when this timeline is stopped or has a single frame.
    if (stopped_ || frameCount() <= 1)
        return;
    if (current_ + 1 < frameCount()) {
        enter(current_ + 1);
    } else if (loop) {
        // Clearing destroys every sprite state and returns its budget, so frame 0 rebuilds the
        // list from nothing; without loop the last frame stays.
        list_.clear();
        enter(0);
    }
}

// budget_ is declared before root_, so it exists by the time root_ takes its unit from it.
SwfPlayer::SwfPlayer(std::shared_ptr<const SwfMovie> movie)
    : movie_(std::move(movie)), root_(*movie_, movie_->root, budget_, 0) {}
