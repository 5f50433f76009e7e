#pragma once
// Giving up the processor: sleeps until the interrupt thread has queued bytes,
// a key has arrived, or one clock tick has passed, whichever comes first
// (see platform/cpu/wake.h for the wake that ends it).

void pc_release_time_slice();
