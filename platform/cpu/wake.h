#pragma once
// Waking the program's thread: the interrupt thread (after every handler) and
// the keyboard (when a key arrives) wake a thread that sleeps waiting for
// work. A wake that came while the sleeper was busy (since its previous
// sleep) makes its next sleep return at once, so nothing waits for bytes that
// are already there.
#include <cstdint>

// Any thread, and signal handlers (lock-free, errno kept).
void pc_wake();
// How many wakes there have been (tests).
uint32_t pc_wake_count();
// Sleeps until a wake this thread has not yet seen, or until deadline_ns
// (host_now_ns clock), whichever comes first.
void pc_sleep_until(int64_t deadline_ns);
