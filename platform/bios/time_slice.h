#pragma once
// Giving up the processor: sleeps until the interrupt thread has queued bytes,
// a key or a signal has arrived, or the time is up, whichever comes first
// (see platform/cpu/wake.h for the wake that ends it).
#include <cstdint>

// Until the next clock tick at the latest.
void pc_release_time_slice();
// Until deadline_ns (host_now_ns clock) at the latest: a program with nothing
// to do for a while sleeps through the ticks. Without an interrupt thread no
// one would wake it for bytes, so it then returns by the next tick.
void pc_release_time_slice_until(int64_t deadline_ns);
