#pragma once

#include <memory>
#include <span>

#include "PicTransformEffect.h"

class PicSource32;

using TransitionCreator = std::unique_ptr<PicTransformEffect> (*)();

// The nine effects in their fixed order: scan down, horizontal move, blind, raster, mosaic,
// fade, extrusion, rotate, raindrop.
std::span<const TransitionCreator> transitionRegistry();

// A randomly chosen effect, begun from |outgoing| to |incoming| over one second; null when it
// cannot be made. Seeds the random generator on its first call in the process.
std::unique_ptr<PicTransformEffect> CreateTransition(PicSource32* outgoing, PicSource32* incoming,
                                                     int frameRate);
