/*
 * Derives the BIOS tick count from the host's monotonic clock, anchored at first use to the local
 * time of day, or from a counter that only tests advance. ticks_at and tick_start_ns convert
 * between nanoseconds and unwrapped ticks, so a wait sleeps until an exact tick boundary.
 */
#include "platform/bios/bios_clock.h"

#include <time.h>

#include <atomic>
#include <mutex>

#include "platform/base/host_time.h"
#include "platform/cpu/interrupt_thread.h"

namespace {

constexpr uint64_t PIT_HZ = 1193182;
constexpr uint64_t PIT_COUNTS_PER_TICK = 65536;

std::atomic<bool> test_clock{false};
std::atomic<uint32_t> test_ticks{0};

// Local time of day when the monotonic clock read origin_mono_ns.
std::once_flag origin_once;
int64_t origin_mono_ns = 0;
int64_t origin_day_ns = 0;

void take_origin() {
  timespec real;
  clock_gettime(CLOCK_REALTIME, &real);
  origin_mono_ns = host_now_ns();
  time_t seconds = real.tv_sec;
  tm local;
  localtime_r(&seconds, &local);
  // The origin is nanoseconds since local midnight, taken once, so a later change of the system
  // clock or time zone does not move it.
  origin_day_ns = (static_cast<int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000000000 +
                  real.tv_nsec;
}

// Ticks since the origin's midnight, not yet wrapped at a day.
uint64_t ticks_at(int64_t mono_ns) {
  std::call_once(origin_once, take_origin);
  // 128-bit arithmetic keeps ns × 1,193,182 from overflowing; one second past midnight gives 1e9 ×
  // 1193182 / (65536 × 1e9) = 18 ticks.
  unsigned __int128 ns = static_cast<unsigned __int128>(origin_day_ns + (mono_ns - origin_mono_ns));
  return static_cast<uint64_t>(ns * PIT_HZ / (PIT_COUNTS_PER_TICK * 1000000000ULL));
}

// Monotonic time at which tick number `tick` (unwrapped) begins.
int64_t tick_start_ns(uint64_t tick) {
  unsigned __int128 scaled = static_cast<unsigned __int128>(tick) * PIT_COUNTS_PER_TICK * 1000000000ULL;
  // Rounding up puts the returned time inside the tick, so ticks_at of it gives `tick`. The origin
  // is read without call_once because every caller runs ticks_at first.
  unsigned __int128 ns = (scaled + PIT_HZ - 1) / PIT_HZ;
  return static_cast<int64_t>(ns) - origin_day_ns + origin_mono_ns;
}

}  // namespace

uint32_t bios_tick_count() {
  if (test_clock.load()) return test_ticks.load();
  // Unwrapped ticks keep counting past the next midnight, and the modulo folds them into the day,
  // so tick 0x1800B0 becomes 0.
  return static_cast<uint32_t>(ticks_at(host_now_ns()) % BIOS_TICKS_PER_DAY);
}

int64_t bios_next_tick_ns() {
  int64_t now = host_now_ns();
  return tick_start_ns(ticks_at(now) + 1);
}

void bios_wait_tick() {
  if (test_clock.load()) {
    pc_settle();
    bios_clock_advance(1);
    return;
  }
  uint64_t start = ticks_at(host_now_ns());
  int64_t wake_ns = tick_start_ns(start + 1);
  // Sleeping again in a loop covers a wake-up that comes early, such as one from a signal.
  while (ticks_at(host_now_ns()) == start) {
    timespec until{static_cast<time_t>(wake_ns / 1000000000), static_cast<long>(wake_ns % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
  }
}

void bios_clock_use_test_clock(uint32_t start_ticks) {
  // Test ticks stay within 0 to 0x1800AF; bios_clock_advance adds in 64 bits before its modulo, so
  // even a large step cannot overflow.
  test_ticks.store(start_ticks % BIOS_TICKS_PER_DAY);
  test_clock.store(true);
}

void bios_clock_advance(uint32_t ticks) {
  uint32_t now = test_ticks.load();
  test_ticks.store(static_cast<uint32_t>((uint64_t{now} + ticks) % BIOS_TICKS_PER_DAY));
}

void bios_clock_use_host_clock() { test_clock.store(false); }

bool bios_clock_is_test_clock() { return test_clock.load(); }
