#pragma once

// Marks what the FlvRecord library exports; everything else in it stays hidden.
#define FLVRECORD_EXPORT __attribute__((visibility("default")))
