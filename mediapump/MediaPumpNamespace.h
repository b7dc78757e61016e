#pragma once

// A module that compiles some of MediaPump's sources into itself, as its own copies of their
// classes, names a namespace for them in MEDIAPUMP_NAMESPACE so that they never meet the
// library's symbols. The library's own build leaves it undefined.
#ifdef MEDIAPUMP_NAMESPACE
#define MEDIAPUMP_NAMESPACE_BEGIN namespace MEDIAPUMP_NAMESPACE {
#define MEDIAPUMP_NAMESPACE_END }
#else
#define MEDIAPUMP_NAMESPACE_BEGIN
#define MEDIAPUMP_NAMESPACE_END
#endif
