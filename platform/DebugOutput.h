#pragma once

// Plain diagnostic lines for developers, printf-style. They go to standard error when the
// environment variable TERNBOX_DEBUG is 1, and nowhere otherwise. A line is at most 4095
// characters; longer texts are cut.
void debugOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when diagnostics are switched on (read once).
bool debugOutputEnabled();
