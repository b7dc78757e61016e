/*
 * Holds the nine transition effects as factory functions and builds one at random for each change
 * of picture. CreateTransition picks a factory, then Begin prepares the effect with both pictures,
 * the frame rate and TransitionDuration. Any failure gives null, which SlideShow treats as no
 * transition for now.
 */
#include "TransitionRegistry.h"

#include <array>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>

#include "BlindEffect.h"
#include "ExtrusionEffect.h"
#include "FadeInOutEffect.h"
#include "HorzMoveEffect.h"
#include "MosaicEffect.h"
#include "RaindropEffect.h"
#include "RasterEffect.h"
#include "RotateEffect.h"
#include "ScanDownEffect.h"

namespace {

template <class Effect>
std::unique_ptr<PicTransformEffect> create() {
    // nothrow new turns an allocation failure into a null pointer instead of an exception.
    return std::unique_ptr<PicTransformEffect>(new (std::nothrow) Effect());
}

// Constant data: complete before any code of the library runs.
constexpr std::array<TransitionCreator, 9> registry = {
    &create<ScanDownEffect>,  &create<HorzMoveEffect>, &create<BlindEffect>,
    &create<RasterEffect>,    &create<MosaicEffect>,   &create<FadeInOutEffect>,
    &create<ExtrusionEffect>, &create<RotateEffect>,   &create<RaindropEffect>,
};

constexpr int TransitionDuration = 1000;

}  // namespace

std::span<const TransitionCreator> transitionRegistry() {
    return registry;
}

std::unique_ptr<PicTransformEffect> CreateTransition(PicSource32* outgoing, PicSource32* incoming,
                                                     int frameRate) {
    static std::once_flag seeded;
    // call_once seeds rand only once, even when several threads create transitions.
    std::call_once(seeded, [] { std::srand(unsigned(std::time(nullptr))); });
    const int index = std::rand() % int(registry.size());
    std::unique_ptr<PicTransformEffect> effect = registry[std::size_t(index)]();
    if (!effect)
        return nullptr;
    try {
        effect->Begin(outgoing, incoming, frameRate, TransitionDuration);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return effect;
}
