#pragma once

#include <cstdint>

// Milliseconds since an arbitrary fixed point on the monotonic clock, wrapping at 2^32, for code
// that measures intervals by unsigned subtraction.
std::uint32_t tickCount();
