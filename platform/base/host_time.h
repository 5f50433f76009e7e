#pragma once
// The host's monotonic clock in nanoseconds, the time base of the hardware
// models (character times, pacing, timeouts).
#include <cstdint>

int64_t host_now_ns();
