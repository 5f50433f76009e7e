#pragma once
// The BIOS tick counter (0040:006C): about 18.2065 ticks a second
// (1,193,182 / 65,536), counted from local midnight.
#include <cstdint>

uint32_t bios_tick_count();

// Returns once the tick count has changed (sleeps on the host, never spins).
void bios_wait_tick();
