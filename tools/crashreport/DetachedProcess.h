#pragma once

// Starts |exe| with the single argument |arg| and the process's environment as a process of its
// own session, not a child of the caller (it is handed to init), so that it outlives the caller
// and leaves no zombie. Uses only async-signal-safe calls: callable from a crash handler.
// False when the process could not be created; a failing exec is not seen.
bool spawnDetached(const char* exe, const char* arg);
