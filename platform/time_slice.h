#pragma once
// Giving up the processor: sleeps until the interrupt thread has queued bytes,
// a key has arrived, or one clock tick has passed, whichever comes first.
// A wake that came while the caller was busy (since its previous release)
// makes the next release return at once, so nothing waits a tick for bytes
// that are already there.
#include <cstdint>

void pc_release_time_slice();
// Ends a sleeping pc_release_time_slice() (called by the interrupt thread
// after every handler, and by the keyboard when a key arrives). Any thread.
void pc_wake();
// How many wakes there have been (tests).
uint32_t pc_wake_count();
