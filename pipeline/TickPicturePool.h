#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "TickFrame.h"

// The pictures the pump paints its ticks into. A painted picture is shared with the outputs as
// a shared_ptr; it comes back into the pool only when the last of its holders lets go, on
// whatever thread that is. The hand-back is a release store and take() reads it with acquire,
// so every read a holder made of the picture ends before the pump paints it again. The count
// of a shared_ptr is not used for this: it is read relaxed and gives no such order.
//
// take() and share() are called from the painting thread only; holders may let go anywhere.
// Pictures still held when the pool goes stay valid until their holders let go.
class TickPicturePool {
public:
    TickPicturePool();
    ~TickPicturePool();
    TickPicturePool(const TickPicturePool&) = delete;
    TickPicturePool& operator=(const TickPicturePool&) = delete;

    // A picture nobody holds, for the caller to paint: |preferred| if it is free, otherwise
    // another free one, otherwise a new one.
    TickPicture* take(const TickPicture* preferred);
    // Hands |picture|, one take() returned, to holders: it stays out of the pool until the last
    // copy of what this returns is gone. Call it once per take().
    std::shared_ptr<const TickPicture> share(TickPicture* picture);
    // Whether |picture| is in the pool, free to paint.
    bool isFree(const TickPicture* picture) const;

    std::size_t size() const { return slots_.size(); }

private:
    struct Slot {
        TickPicture picture;
        // Set while the picture is being painted or held; cleared by its last holder.
        std::atomic<bool> taken{false};
    };
    Slot* slotOf(const TickPicture* picture) const;

    std::vector<std::shared_ptr<Slot>> slots_;
};
