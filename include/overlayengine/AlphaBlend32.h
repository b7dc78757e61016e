#pragma once

#include "overlayengine/OverlayEngineExport.h"

// Blends |src| over |dst| in place through the source's alpha (fourth byte, not premultiplied).
// Both pictures are width x height, 4 bytes a pixel, stride width x 4.
OVERLAYENGINE_EXPORT void AlphaBlend32(char* dst, const char* src, int width, int height);
