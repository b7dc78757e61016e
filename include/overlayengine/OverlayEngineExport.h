#pragma once

// Marks the classes and functions that liboverlayengine exports; everything else stays hidden.
#define OVERLAYENGINE_EXPORT __attribute__((visibility("default")))
