#pragma once

#include <cstdint>
#include <vector>

// A progressive JPEG of |width| x |height| pixels in a colour gradient whose last scan is
// written |extraScans| more times: decoders accept the repeats with a warning and walk the whole
// picture again for each, the way a picture built to stall a viewer does.
std::vector<std::uint8_t> progressiveJpeg(int width, int height, int extraScans = 0);
