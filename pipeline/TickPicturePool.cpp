#include "TickPicturePool.h"

namespace {

// The deleter of a shared picture: keeps its slot alive while the picture is held and hands it
// back when the last holder lets go.
template <typename Slot>
struct HandBack {
    std::shared_ptr<Slot> slot;
    void operator()(const TickPicture*) const {
        // Orders every read of the picture before the next take() that sees it free.
        slot->taken.store(false, std::memory_order_release);
    }
};

}  // namespace

TickPicturePool::TickPicturePool() = default;
TickPicturePool::~TickPicturePool() = default;

TickPicture* TickPicturePool::take(const TickPicture* preferred) {
    Slot* chosen = nullptr;
    for (const auto& slot : slots_) {
        // Acquire pairs with the hand-back's release: the holder's reads are over.
        if (slot->taken.load(std::memory_order_acquire))
            continue;
        if (!chosen || &slot->picture == preferred)
            chosen = slot.get();
        if (&slot->picture == preferred)
            break;
    }
    if (!chosen) {
        slots_.push_back(std::make_shared<Slot>());
        chosen = slots_.back().get();
    }
    chosen->taken.store(true, std::memory_order_relaxed);
    return &chosen->picture;
}

std::shared_ptr<const TickPicture> TickPicturePool::share(TickPicture* picture) {
    for (const auto& slot : slots_) {
        if (&slot->picture == picture)
            return std::shared_ptr<const TickPicture>(picture, HandBack<Slot>{slot});
    }
    return nullptr;
}

bool TickPicturePool::isFree(const TickPicture* picture) const {
    const Slot* slot = slotOf(picture);
    return slot && !slot->taken.load(std::memory_order_acquire);
}

TickPicturePool::Slot* TickPicturePool::slotOf(const TickPicture* picture) const {
    for (const auto& slot : slots_) {
        if (&slot->picture == picture)
            return slot.get();
    }
    return nullptr;
}
