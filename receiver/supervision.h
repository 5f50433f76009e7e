#pragma once
// The receiver under a service manager: ready once the main loop runs, its
// counters as status after each file, a watchdog ping from the main loop
// while it keeps passing, stopping at the orderly end.
#include <cstdint>

// Start-up has ended: READY=1, and the watchdog interval asked for is read.
void supervision_ready();
// Once per main-loop pass: WATCHDOG=1 when half the interval has passed
// since the last one, so that a main loop that hangs stops the pings and the
// service manager restarts the program.
void supervision_pass();
// Host time (CLOCK_MONOTONIC) of the next watchdog ping, INT64_MAX without a
// watchdog: the main loop must pass by then even with nothing to do.
int64_t supervision_next_ping_ns();
void supervision_status(const char* status);
void supervision_stopping();
