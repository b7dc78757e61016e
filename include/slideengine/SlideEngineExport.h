#pragma once

// Marks the classes the SlideEngine library exports; everything else in it stays hidden.
#define SLIDEENGINE_EXPORT __attribute__((visibility("default")))
