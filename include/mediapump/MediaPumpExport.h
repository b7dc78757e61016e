#pragma once

// Marks the classes libmediapump.so exports; everything else in the library stays hidden.
#define MEDIAPUMP_EXPORT __attribute__((visibility("default")))
