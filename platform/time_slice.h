#pragma once
// Giving up the processor: sleeps until the interrupt thread has queued bytes,
// a key has arrived, or one clock tick has passed, whichever comes first.
void pc_release_time_slice();
// Ends a sleeping pc_release_time_slice() (called by the interrupt thread and
// the keyboard).
void pc_wake();
