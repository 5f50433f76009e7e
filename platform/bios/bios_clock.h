#pragma once
// The BIOS tick counter (0040:006C): about 18.2065 ticks a second
// (1,193,182 / 65,536), counted from local midnight and wrapping there.
#include <cstdint>

constexpr uint32_t BIOS_TICKS_PER_DAY = 0x1800B0;

uint32_t bios_tick_count();

// Returns once the tick count has changed (sleeps on the host, never spins).
void bios_wait_tick();

// Monotonic host time (host_now_ns) at which the tick count next changes.
int64_t bios_next_tick_ns();

// ---- Test clock ----
// From bios_clock_use_test_clock on, the count stands still at start_ticks
// except that each bios_wait_tick advances it by one, after letting the
// hardware catch up (pc_settle): a wait of n ticks takes no real time, and
// bytes that arrive "during" it are there when it returns.
// pc_release_time_slice then settles the hardware and returns at once.
void bios_clock_use_test_clock(uint32_t start_ticks);
void bios_clock_advance(uint32_t ticks);
void bios_clock_use_host_clock();
bool bios_clock_is_test_clock();
